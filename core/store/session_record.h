#pragma once
// A session, and the fields a new one is made from.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/record_types.h"
#include "store/session_status.h"

namespace zunta::store {

// The eighteen fields a new session is made from; the others start empty, false or at createdAt.
struct NewSession {
  std::string id;
  std::string projectId;
  std::string name;
  std::optional<std::string> prompt;
  std::string agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::string worktreePath;
  std::optional<std::string> branch;
  std::optional<std::string> baseBranch;
  bool usesWorktree = false;
  std::string tmuxName;
  std::string tmuxServer = "zunta";
  std::optional<std::string> nativeId;
  SessionStatus status = SessionStatus::queued;
  std::optional<std::string> dependsOn;
  std::optional<std::string> quovId;
  TimePoint createdAt{};
};

struct Session {
  static constexpr std::string_view databaseTableName = "session";

  std::string id;
  std::string projectId;
  std::string name;
  std::optional<std::string> prompt;
  std::string agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::string worktreePath;
  std::optional<std::string> branch;
  std::optional<std::string> baseBranch;
  bool usesWorktree = false;
  std::string tmuxName;
  std::string tmuxServer = "zunta";
  // The socket of the server its tmux session was last started on, as tmux told it; none before its
  // first start (its server is then found by name).
  std::optional<std::string> tmuxSocket;
  std::optional<std::string> nativeId;
  SessionStatus status = SessionStatus::queued;
  std::optional<std::string> statusDetail;
  std::optional<int64_t> exitCode;
  std::optional<std::string> dependsOn;
  std::optional<std::string> quovId;
  TimePoint createdAt{};
  TimePoint updatedAt{};
  TimePoint statusChangedAt{};
  std::optional<TimePoint> finishedAt;
  std::optional<TimePoint> seenAt;
  bool pinned = false;
  bool hidden = false;
  bool customName = false;
  std::optional<std::string> compressor;
  std::optional<std::string> teamId;
  std::optional<std::string> roleId;
  std::optional<std::string> roleTitle;
  std::optional<std::string> responsibilities;
  bool isOrchestrator = false;
  std::optional<std::string> worktreeSourceId;
  std::optional<double> canvasX;
  std::optional<double> canvasY;
  std::optional<double> canvasWidth;
  std::optional<double> canvasHeight;

  // updatedAt and statusChangedAt start at createdAt.
  static Session create(NewSession fields);
  std::string shortId() const { return store::shortId(id); }
  // The tmux session name on the program's own server: "zunta_" + the first 8 characters of `id`.
  static std::string ownTmuxName(std::string_view id) { return "zunta_" + store::shortId(id); }

  bool operator==(const Session&) const = default;
};

size_t hashValue(const Session& record);

}  // namespace zunta::store

template <>
struct std::hash<zunta::store::Session> {
  size_t operator()(const zunta::store::Session& r) const { return zunta::store::hashValue(r); }
};
