#pragma once
// A project: a folder that sessions belong to.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/record_types.h"

namespace zunta::store {

struct Project {
  static constexpr std::string_view databaseTableName = "project";
  static constexpr std::string_view generalName = "Geral";

  std::string id;
  std::string name;
  std::string path;
  std::optional<std::string> defaultAgent;
  std::optional<std::string> defaultProvider;
  std::optional<std::string> baseBranch;
  std::optional<std::string> setupScript;
  std::optional<std::string> worktreeRoot;
  std::optional<std::string> quovId;
  TimePoint createdAt{};
  std::optional<TimePoint> lastUsedAt;

  // The user's home folder, absolute, "." and ".." resolved, no trailing slash; computed at each call.
  static std::string generalPath();
  bool isGeneral() const { return path == generalPath(); }

  bool operator==(const Project&) const = default;
};

size_t hashValue(const Project& record);

}  // namespace zunta::store

template <>
struct std::hash<zunta::store::Project> {
  size_t operator()(const zunta::store::Project& r) const { return zunta::store::hashValue(r); }
};
