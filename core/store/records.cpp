/*
 * Makes new records and turns finished ones into JSON and hash values. The create functions move
 * their arguments into place; each toJson feeds named fields through one JsonWriter, and
 * printedJson renders such a value as text; each hashValue passes its fields to one Hasher.
 * Writers and hashers are temporaries used for a single expression, so no state is carried between
 * calls. The field lists are written by hand: a field added to a record does not reach its JSON or
 * hash until it is added here too.
 */
#include <filesystem>
#include <nlohmann/json.hpp>

#include "foundation/platform.h"
#include "foundation/time_text.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/record_json.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store/usage_records.h"

namespace zunta::store {

std::string shortId(std::string_view id) {
  // substr clamps the length, so "abc" comes back whole and an empty id gives an empty string. The
  // count is in bytes.
  return std::string(id.substr(0, 8));
}

std::string Project::generalPath() {
  // Normalizing works on the text alone: ".." is resolved without touching the disk and symbolic
  // links stay as they are. It keeps a trailing slash, which the loop then strips, so "/home/u/"
  // becomes "/home/u"; the size test keeps a bare "/" from becoming empty.
  std::string path = std::filesystem::path(foundation::platform::homeDirectory()).lexically_normal().string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Takes the fields by value so their strings can be moved. Whatever is not assigned here keeps the
// default of Session, and a field added to NewSession but not copied here is dropped without a
// compile error.
Session Session::create(NewSession f) {
  Session s;
  s.id = std::move(f.id);
  s.projectId = std::move(f.projectId);
  s.name = std::move(f.name);
  s.prompt = std::move(f.prompt);
  s.agent = std::move(f.agent);
  s.provider = std::move(f.provider);
  s.model = std::move(f.model);
  s.worktreePath = std::move(f.worktreePath);
  s.branch = std::move(f.branch);
  s.baseBranch = std::move(f.baseBranch);
  s.usesWorktree = f.usesWorktree;
  s.tmuxName = std::move(f.tmuxName);
  s.tmuxServer = std::move(f.tmuxServer);
  s.nativeId = std::move(f.nativeId);
  s.status = f.status;
  s.dependsOn = std::move(f.dependsOn);
  s.quovId = std::move(f.quovId);
  s.createdAt = f.createdAt;
  s.updatedAt = f.createdAt;
  s.statusChangedAt = f.createdAt;
  return s;
}

SessionEvent SessionEvent::create(std::string sessionId, EventKind kind, std::optional<SessionStatus> status,
                                  std::optional<std::string> detail, TimePoint at) {
  // The conversion to std::string selects the text overload; passing the EventKind itself would
  // call this function again.
  return create(std::move(sessionId), std::string(rawValue(kind)), status, std::move(detail), at);
}

SessionEvent SessionEvent::create(std::string sessionId, std::string kind,
                                  std::optional<SessionStatus> status, std::optional<std::string> detail,
                                  TimePoint at) {
  // Filled by position, so the order must follow the declaration of the fields. The leading
  // nullopt is the id, which has no value before the insert.
  return SessionEvent{std::nullopt, std::move(sessionId), std::move(kind), status, std::move(detail), at};
}

TeamRecord TeamRecord::create(std::string id, std::string projectId, std::string name,
                              std::optional<std::string> goal, std::optional<std::string> templateId,
                              TimePoint createdAt) {
  // Positional as well: the first createdAt fills createdAt, the second updatedAt. The
  // neighbouring strings share a type, so swapping two of them would still compile.
  return TeamRecord{std::move(id),   std::move(projectId),  std::move(name),
                    std::move(goal), std::move(templateId), createdAt,
                    createdAt};
}

namespace {

// Builds a JSON object with absent optionals left out.
class JsonWriter {
 public:
  // For fields that always have a value; plain() is chosen by the field's type. Returning the
  // writer lets the calls chain.
  template <class T>
  JsonWriter& add(const char* key, const T& value) {
    object_[key] = plain(value);
    return *this;
  }
  // More specialized than the overload above, so optionals land here. Only absence drops the key:
  // an optional holding 0 or "" is still written.
  template <class T>
  JsonWriter& add(const char* key, const std::optional<T>& value) {
    if (value) object_[key] = plain(*value);
    return *this;
  }
  // Moves the object out, so the writer is spent afterwards and this must be the last call of a
  // chain.
  nlohmann::json take() { return std::move(object_); }

 private:
  static nlohmann::json plain(const std::string& v) { return v; }
  // Field types should match one of these overloads exactly: a plain int would convert equally
  // well to int64_t, double and bool, and the call would be ambiguous.
  static nlohmann::json plain(int64_t v) { return v; }
  static nlohmann::json plain(double v) { return v; }
  static nlohmann::json plain(bool v) { return v; }
  static nlohmann::json plain(TimePoint v) { return foundation::iso8601(v); }
  // Enumerations go out as their stored text, not their number, so reordering one does not change
  // the JSON.
  static nlohmann::json plain(SessionStatus v) { return std::string(rawValue(v)); }
  static nlohmann::json plain(TeamEdgeKind v) { return std::string(rawValue(v)); }
  static nlohmann::json plain(TeamEdgeDirection v) { return std::string(rawValue(v)); }

  // Starts as an object because a default json value is null; a record with nothing to add would
  // otherwise print as null instead of {}.
  nlohmann::json object_ = nlohmann::json::object();
};

}  // namespace

// The order of the add calls has no effect on the output, since nlohmann::json keeps object keys
// sorted.
nlohmann::json toJson(const Project& r) {
  return JsonWriter()
      .add("id", r.id)
      .add("name", r.name)
      .add("path", r.path)
      .add("defaultAgent", r.defaultAgent)
      .add("defaultProvider", r.defaultProvider)
      .add("baseBranch", r.baseBranch)
      .add("setupScript", r.setupScript)
      .add("worktreeRoot", r.worktreeRoot)
      .add("quovId", r.quovId)
      .add("createdAt", r.createdAt)
      .add("lastUsedAt", r.lastUsedAt)
      .take();
}

nlohmann::json toJson(const Session& r) {
  return JsonWriter()
      .add("id", r.id)
      .add("projectId", r.projectId)
      .add("name", r.name)
      .add("prompt", r.prompt)
      .add("agent", r.agent)
      .add("provider", r.provider)
      .add("model", r.model)
      .add("worktreePath", r.worktreePath)
      .add("branch", r.branch)
      .add("baseBranch", r.baseBranch)
      .add("usesWorktree", r.usesWorktree)
      .add("tmuxName", r.tmuxName)
      .add("tmuxServer", r.tmuxServer)
      .add("tmuxSocket", r.tmuxSocket)
      .add("nativeId", r.nativeId)
      .add("status", r.status)
      .add("statusDetail", r.statusDetail)
      .add("exitCode", r.exitCode)
      .add("dependsOn", r.dependsOn)
      .add("quovId", r.quovId)
      .add("createdAt", r.createdAt)
      .add("updatedAt", r.updatedAt)
      .add("statusChangedAt", r.statusChangedAt)
      .add("finishedAt", r.finishedAt)
      .add("seenAt", r.seenAt)
      .add("pinned", r.pinned)
      .add("hidden", r.hidden)
      .add("customName", r.customName)
      .add("compressor", r.compressor)
      .add("teamId", r.teamId)
      .add("roleId", r.roleId)
      .add("roleTitle", r.roleTitle)
      .add("responsibilities", r.responsibilities)
      .add("isOrchestrator", r.isOrchestrator)
      .add("worktreeSourceId", r.worktreeSourceId)
      .add("canvasX", r.canvasX)
      .add("canvasY", r.canvasY)
      .add("canvasWidth", r.canvasWidth)
      .add("canvasHeight", r.canvasHeight)
      .take();
}

// An event not yet inserted has no id, so its JSON has no "id" key. The kind is already text and
// is written unchanged.
nlohmann::json toJson(const SessionEvent& r) {
  return JsonWriter()
      .add("id", r.id)
      .add("sessionId", r.sessionId)
      .add("kind", r.kind)
      .add("status", r.status)
      .add("detail", r.detail)
      .add("at", r.at)
      .take();
}

// The token counts and the cost are not optional, so zeros are written rather than left out.
nlohmann::json toJson(const UsageRecord& r) {
  return JsonWriter()
      .add("id", r.id)
      .add("sessionId", r.sessionId)
      .add("agent", r.agent)
      .add("provider", r.provider)
      .add("model", r.model)
      .add("inputTokens", r.inputTokens)
      .add("outputTokens", r.outputTokens)
      .add("cacheRead", r.cacheRead)
      .add("cacheWrite", r.cacheWrite)
      .add("costUsd", r.costUsd)
      .add("at", r.at)
      .add("sourceKey", r.sourceKey)
      .take();
}

// Only "id" is certain to appear; every other field is optional.
nlohmann::json toJson(const PullRequestRecord& r) {
  return JsonWriter()
      .add("id", r.id)
      .add("sessionId", r.sessionId)
      .add("host", r.host)
      .add("repoOwner", r.repoOwner)
      .add("repoName", r.repoName)
      .add("number", r.number)
      .add("headBranch", r.headBranch)
      .add("state", r.state)
      .add("createdAt", r.createdAt)
      .add("mergedAt", r.mergedAt)
      .take();
}

nlohmann::json toJson(const TeamRecord& r) {
  return JsonWriter()
      .add("id", r.id)
      .add("projectId", r.projectId)
      .add("name", r.name)
      .add("goal", r.goal)
      .add("templateId", r.templateId)
      .add("createdAt", r.createdAt)
      .add("updatedAt", r.updatedAt)
      .take();
}

// "kind" is always present, while "lastDirection" and "lastActivityAt" appear once they hold a
// value.
nlohmann::json toJson(const TeamEdgeRecord& r) {
  return JsonWriter()
      .add("id", r.id)
      .add("teamId", r.teamId)
      .add("fromSessionId", r.fromSessionId)
      .add("toSessionId", r.toSessionId)
      .add("kind", r.kind)
      .add("label", r.label)
      .add("lastDirection", r.lastDirection)
      .add("lastActivityAt", r.lastActivityAt)
      .add("interactionCount", r.interactionCount)
      .add("createdAt", r.createdAt)
      .take();
}

std::string printedJson(const nlohmann::json& value) {
  // Indents by two spaces and leaves non-ASCII letters as UTF-8. With the default strict handler,
  // one invalid byte in a stored text would make dump throw.
  std::string text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  // Outside strings JSON has no "/", so every one of them is inside a string.
  std::string escaped;
  // A lower bound: each "/" adds one more character, so the string may still grow.
  escaped.reserve(text.size());
  for (char c : text) {
    // "a/b" becomes "a\/b", which a JSON parser reads back as "a/b".
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

namespace {

// Folds the fields into one seed in the order given, choosing a mix overload by type.
class Hasher {
 public:
  // The comma fold runs mix from left to right. The seed is not reset, so a second call on the
  // same Hasher would continue from the first.
  template <class... T>
  size_t of(const T&... values) {
    (mix(values), ...);
    return seed_;
  }

 private:
  // Shifting the old seed into each step makes the position of a value matter. Even h = 0 on a
  // zero seed changes it, leaving the constant.
  void combine(size_t h) { seed_ ^= h + 0x9e3779b97f4a7c15ULL + (seed_ << 6) + (seed_ >> 2); }
  void mix(const std::string& v) { combine(std::hash<std::string>{}(v)); }
  void mix(int64_t v) { combine(std::hash<int64_t>{}(v)); }
  void mix(double v) { combine(std::hash<double>{}(v)); }
  // Neither value uses 0, which stands for an absent optional.
  void mix(bool v) { combine(v ? 1 : 2); }
  void mix(TimePoint v) { combine(std::hash<TimePoint::rep>{}(v.time_since_epoch().count())); }
  // The offset keeps the first enumerator apart from an absent optional: forward mixes 17, no
  // direction mixes 0.
  template <class E>
  requires std::is_enum_v<E>
  void mix(E v) { combine(static_cast<size_t>(v) + 17); }
  template <class T>
  void mix(const std::optional<T>& v) {
    if (v) {
      mix(*v);
    } else {
      // Absence is mixed in rather than skipped, so a text held in one optional field and the same
      // text in the next one take different steps.
      combine(0);
    }
  }

  size_t seed_ = 0;
};

}  // namespace

// Must use only fields that operator== compares, or equal records could hash differently.
size_t hashValue(const Project& r) {
  return Hasher().of(r.id, r.name, r.path, r.defaultAgent, r.defaultProvider, r.baseBranch, r.setupScript,
                     r.worktreeRoot, r.quovId, r.createdAt, r.lastUsedAt);
}

// Covers the dates and the status too, so the same session read before and after an update counts
// as two different keys.
size_t hashValue(const Session& r) {
  return Hasher().of(r.id, r.projectId, r.name, r.prompt, r.agent, r.provider, r.model, r.worktreePath,
                     r.branch, r.baseBranch, r.usesWorktree, r.tmuxName, r.tmuxServer, r.tmuxSocket,
                     r.nativeId, r.status, r.statusDetail, r.exitCode, r.dependsOn, r.quovId, r.createdAt,
                     r.updatedAt, r.statusChangedAt, r.finishedAt, r.seenAt, r.pinned, r.hidden, r.customName,
                     r.compressor, r.teamId, r.roleId, r.roleTitle, r.responsibilities, r.isOrchestrator,
                     r.worktreeSourceId, r.canvasX, r.canvasY, r.canvasWidth, r.canvasHeight);
}

size_t hashValue(const TeamRecord& r) {
  return Hasher().of(r.id, r.projectId, r.name, r.goal, r.templateId, r.createdAt, r.updatedAt);
}

// The activity fields take part, so each recorded exchange that alters them alters the hash.
size_t hashValue(const TeamEdgeRecord& r) {
  return Hasher().of(r.id, r.teamId, r.fromSessionId, r.toSessionId, r.kind, r.label, r.lastDirection,
                     r.lastActivityAt, r.interactionCount, r.createdAt);
}

}  // namespace zunta::store
