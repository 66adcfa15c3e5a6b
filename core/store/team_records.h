/*
 * Holds teams and the edges between their sessions as plain values, one struct for each table,
 * with equality over the fields and hashes that go through hashValue.
 */
#pragma once
// A team and the edges between its members.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "store/record_types.h"
#include "store/session_status.h"

namespace zunta::store {

struct TeamRecord {
  // The generic reads and writes build their SQL and their keys of known rows from this name.
  static constexpr std::string_view databaseTableName = "team";

  std::string id;
  std::string projectId;
  std::string name;
  std::optional<std::string> goal;
  std::optional<std::string> templateId;
  TimePoint createdAt{};
  TimePoint updatedAt{};

  // updatedAt starts at createdAt.
  static TeamRecord create(std::string id, std::string projectId, std::string name,
                           std::optional<std::string> goal, std::optional<std::string> templateId,
                           TimePoint createdAt);
  std::string shortId() const { return store::shortId(id); }

  // Compares all fields, so two readings of one row differ once its updatedAt has moved.
  bool operator==(const TeamRecord&) const = default;
};

struct TeamEdgeRecord {
  static constexpr std::string_view databaseTableName = "teamEdge";

  std::string id;
  std::string teamId;
  std::string fromSessionId;
  std::string toSessionId;
  TeamEdgeKind kind = TeamEdgeKind::delegate;
  std::optional<std::string> label;
  std::optional<TeamEdgeDirection> lastDirection;
  std::optional<TimePoint> lastActivityAt;
  int64_t interactionCount = 0;
  TimePoint createdAt{};

  bool operator==(const TeamEdgeRecord&) const = default;
};

// Records that compare equal must hash equal, so a hash may draw only on what operator== compares.
size_t hashValue(const TeamRecord& record);
size_t hashValue(const TeamEdgeRecord& record);

}  // namespace zunta::store

// Lets standard unordered containers hold these records without naming a hasher.
template <>
struct std::hash<zunta::store::TeamRecord> {
  size_t operator()(const zunta::store::TeamRecord& r) const { return zunta::store::hashValue(r); }
};
template <>
struct std::hash<zunta::store::TeamEdgeRecord> {
  size_t operator()(const zunta::store::TeamEdgeRecord& r) const { return zunta::store::hashValue(r); }
};
