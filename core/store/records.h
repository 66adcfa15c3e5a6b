#pragma once

// The persistent records: plain values, one per table row, every field one column of the same name.

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "store/event_kind.h"
#include "store/session_status.h"

namespace zunta::store {

using TimePoint = std::chrono::system_clock::time_point;

// First 8 characters of an id (the whole id when shorter): the form ids are shown in.
std::string shortId(std::string_view id);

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

// What a listing shows of a session, read without the rest of its record.
// Its texts are the database's own, valid only while its row is being read.
struct SessionListing {
  static constexpr std::string_view databaseTableName = "session";

  std::string_view id;
  std::string_view projectId;
  std::string_view name;
  std::string_view agent;
  std::optional<std::string_view> provider;
  SessionStatus status = SessionStatus::queued;
  std::optional<std::string_view> statusDetail;
  TimePoint createdAt{};
  TimePoint statusChangedAt{};

  std::string shortId() const { return store::shortId(id); }
};

// What tells whether a live session's tmux session is still there, read without the rest of its record.
struct LiveSession {
  static constexpr std::string_view databaseTableName = "session";

  std::string id;
  SessionStatus status = SessionStatus::starting;
  TimePoint statusChangedAt{};
  std::string tmuxServer;
  std::string tmuxName;
};

struct SessionEvent {
  static constexpr std::string_view databaseTableName = "event";

  std::optional<int64_t> id;  // set by the insert
  std::string sessionId;
  std::string kind;
  std::optional<SessionStatus> status;
  std::optional<std::string> detail;
  TimePoint at{};

  static SessionEvent create(std::string sessionId, EventKind kind, std::optional<SessionStatus> status,
                             std::optional<std::string> detail, TimePoint at);
  // A kind that is not one of the fixed ones ("hook:<event>").
  static SessionEvent create(std::string sessionId, std::string kind, std::optional<SessionStatus> status,
                             std::optional<std::string> detail, TimePoint at);
};

struct UsageRecord {
  static constexpr std::string_view databaseTableName = "usage";

  std::optional<int64_t> id;  // set by the insert
  std::optional<std::string> sessionId;
  std::optional<std::string> agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  int64_t cacheRead = 0;
  int64_t cacheWrite = 0;
  double costUsd = 0;
  TimePoint at{};
  std::optional<std::string> sourceKey;
};

struct PullRequestRecord {
  static constexpr std::string_view databaseTableName = "pullRequest";

  std::string id;
  std::optional<std::string> sessionId;
  std::optional<std::string> host;
  std::optional<std::string> repoOwner;
  std::optional<std::string> repoName;
  std::optional<int64_t> number;
  std::optional<std::string> headBranch;
  std::optional<std::string> state;
  std::optional<TimePoint> createdAt;
  std::optional<TimePoint> mergedAt;
};

struct TeamRecord {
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

// JSON form: keys are the field names, absent optionals left out, dates ISO-8601 UTC whole seconds with "Z".
nlohmann::json toJson(const Project& record);
nlohmann::json toJson(const Session& record);
nlohmann::json toJson(const SessionEvent& record);
nlohmann::json toJson(const UsageRecord& record);
nlohmann::json toJson(const PullRequestRecord& record);
nlohmann::json toJson(const TeamRecord& record);
nlohmann::json toJson(const TeamEdgeRecord& record);

// How commands print records (ls --json, team ls --json): pretty-printed, keys ascending, invalid UTF-8
// replaced, and every "/" inside strings written as "\/".
std::string printedJson(const nlohmann::json& value);

size_t hashValue(const Project& record);
size_t hashValue(const Session& record);
size_t hashValue(const TeamRecord& record);
size_t hashValue(const TeamEdgeRecord& record);

}  // namespace zunta::store

template <>
struct std::hash<zunta::store::Project> {
  size_t operator()(const zunta::store::Project& r) const { return zunta::store::hashValue(r); }
};
template <>
struct std::hash<zunta::store::Session> {
  size_t operator()(const zunta::store::Session& r) const { return zunta::store::hashValue(r); }
};
template <>
struct std::hash<zunta::store::TeamRecord> {
  size_t operator()(const zunta::store::TeamRecord& r) const { return zunta::store::hashValue(r); }
};
template <>
struct std::hash<zunta::store::TeamEdgeRecord> {
  size_t operator()(const zunta::store::TeamEdgeRecord& r) const { return zunta::store::hashValue(r); }
};
