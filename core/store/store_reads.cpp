// The shared lists and lookups, each run inside the caller's transaction.
#include <unicode/coll.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/session_views.h"
#include "store/team_records.h"
#include "store/transaction.h"

namespace zunta::store {

namespace {

using foundation::ZuntaError;

// Case-insensitive, accent-sensitive comparison in a fixed locale, so orders never follow the machine.
class NameCollator {
 public:
  NameCollator() {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale("pt", "BR"), status));
    if (U_FAILURE(status)) collator_.reset();
    if (collator_) collator_->setStrength(icu::Collator::SECONDARY);
  }
  int compare(const std::string& a, const std::string& b) const {
    if (!collator_) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    return collator_->compareUTF8(a, b, status);
  }

 private:
  std::unique_ptr<icu::Collator> collator_;
};

std::string asciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

struct Candidate {
  std::string id;
  std::string name;
};

// The id of the record a reference means: the exact id, else the one exact name, else the one id with
// the lower-cased prefix.
template <class NameMatches>
std::string find(const std::vector<Candidate>& candidates, std::string_view reference,
                 NameMatches nameMatches, const std::string& what) {
  // Every id begins with the empty text: an empty reference must never pick a record.
  if (reference.empty()) throw ZuntaError::notFound(what + " ");
  for (const auto& candidate : candidates) {
    if (candidate.id == reference) return candidate.id;
  }
  std::vector<const Candidate*> byName, byPrefix;
  std::string prefix = asciiLower(reference);
  for (const auto& candidate : candidates) {
    if (nameMatches(candidate.name)) byName.push_back(&candidate);
    if (candidate.id.starts_with(prefix)) byPrefix.push_back(&candidate);
  }
  if (byName.size() == 1) return byName.front()->id;
  if (byPrefix.size() == 1) return byPrefix.front()->id;
  if (byName.size() + byPrefix.size() < 2) throw ZuntaError::notFound(what + " " + std::string(reference));
  throw ZuntaError::ambiguous(std::string(reference));
}

// Only ids and names are read for the match; the one record found is then read whole.
std::vector<Candidate> candidates(ReadTransaction& tx, const std::string& table) {
  std::vector<Candidate> result;
  for (const auto& row : tx.query("SELECT \"id\", \"name\" FROM \"" + table + "\"")) {
    result.push_back({row.text("id").value_or(""), row.text("name").value_or("")});
  }
  return result;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string placeholders(size_t count) {
  std::string marks;
  for (size_t i = 0; i < count; ++i) marks += i == 0 ? "?" : ", ?";
  return marks;
}

// Newest first. Sorted here rather than by SQLite: no index covers createdAt, and SQLite's sorter
// copies whole rows. Read in reverse insertion order, the rows are almost always in order already.
std::vector<Session> newestFirst(std::vector<Session> sessions) {
  auto newer = [](const Session& a, const Session& b) { return a.createdAt > b.createdAt; };
  if (std::is_sorted(sessions.begin(), sessions.end(), newer)) return sessions;
  std::vector<std::pair<TimePoint, size_t>> order;
  order.reserve(sessions.size());
  for (size_t i = 0; i < sessions.size(); ++i) order.emplace_back(sessions[i].createdAt, i);
  std::stable_sort(order.begin(), order.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Session> sorted;
  sorted.reserve(sessions.size());
  for (const auto& [createdAt, index] : order) sorted.push_back(std::move(sessions[index]));
  return sorted;
}

// Nothing for all sessions; for those neither exited nor stopped, the condition.
std::pair<std::string, SqlParams> unfinishedWhere(bool includeFinished) {
  if (includeFinished) return {"", {}};
  return {R"( WHERE "status" NOT IN (?, ?))", {SessionStatus::exited, SessionStatus::stopped}};
}

}  // namespace

std::vector<Project> ReadTransaction::projects() {
  auto projects = fetch<Project>("SELECT * FROM \"project\"");
  NameCollator collator;
  std::stable_sort(projects.begin(), projects.end(),
                   [&](const Project& a, const Project& b) { return collator.compare(a.name, b.name) < 0; });
  return projects;
}

std::map<std::string, std::string> ReadTransaction::projectNames() {
  std::map<std::string, std::string> names;
  for (auto& project : candidates(*this, "project"))
    names.emplace(std::move(project.id), std::move(project.name));
  return names;
}

std::vector<Session> ReadTransaction::sessions(bool includeFinished) {
  // Records are large: growing the list row by row would copy and page-fault more than the reading costs.
  const auto [where, params] = unfinishedWhere(includeFinished);
  return newestFirst(fetch<Session>(R"(SELECT * FROM "session")" + where + " ORDER BY rowid DESC", params,
                                    sessionCount(includeFinished)));
}

std::vector<LiveSession> ReadTransaction::liveSessions() {
  SqlParams statuses;
  for (auto status : allSessionStatuses)
    if (isLive(status)) statuses.emplace_back(status);
  // Only the columns it needs: a whole row would be costlier to plan, read and sort than the reading
  // of what it tells.
  return fetch<LiveSession>(
      R"(SELECT "id", "status", "statusChangedAt", "tmuxServer", "tmuxName", "tmuxSocket", "tmuxSocketBoot" )"
      R"(FROM "session" WHERE "status" IN ()" +
          placeholders(statuses.size()) + ") ORDER BY rowid DESC",
      statuses);
}

std::vector<LiveSession> ReadTransaction::sessionsStoppedByReconcile() {
  // The texts as the partial index has them, so that only its rows are read.
  return fetch<LiveSession>(
      R"(SELECT "id", "status", "statusChangedAt", "tmuxServer", "tmuxName", "tmuxSocket", "tmuxSocketBoot" )"
      R"(FROM "session" INDEXED BY "session_stopped_by_reconcile" )"
      R"(WHERE "status" = 'stopped' AND "statusDetail" = 'sessão tmux não existe mais')");
}

std::optional<SessionEvent> ReadTransaction::statusBeforeReconcile(std::string_view sessionId) {
  return fetchOne<SessionEvent>(
      R"(SELECT * FROM "event" WHERE "sessionId" = ? AND "status" IS NOT NULL AND "id" < )"
      R"((SELECT max("id") FROM "event" WHERE "sessionId" = ? AND "kind" = 'reconcile') )"
      R"(ORDER BY "id" DESC LIMIT 1)",
      {sessionId, sessionId});
}

std::optional<int64_t> ReadTransaction::deletingPid(std::string_view sessionId) {
  auto row = queryOne(R"(SELECT "deletingPid" FROM "session" WHERE "id" = ?)", {sessionId});
  return row ? row->integer("deletingPid") : std::nullopt;
}

size_t ReadTransaction::sessionCount(bool includeFinished) {
  // Counted over the table itself, whose pages the reading of the rows then finds read: the smallest
  // index, which SQLite would count instead, would be read for nothing.
  const auto [where, params] = unfinishedWhere(includeFinished);
  return static_cast<size_t>(queryOne(R"(SELECT count(*) AS n FROM "session" NOT INDEXED)" + where, params)
                                 ->integer("n")
                                 .value_or(0));
}

void ReadTransaction::forEachSessionListing(bool includeFinished,
                                            const std::function<void(const SessionListing&)>& visit) {
  const auto [where, params] = unfinishedWhere(includeFinished);
  each<SessionListing>(
      R"(SELECT "id", "projectId", "name", "agent", "provider", "status", "statusDetail", "createdAt", )"
      R"("statusChangedAt" FROM "session")" +
          where + " ORDER BY rowid DESC",
      params, visit);
}

std::vector<SessionEvent> ReadTransaction::events(std::string_view sessionId) {
  return fetch<SessionEvent>("SELECT * FROM \"event\" WHERE \"sessionId\" = ? ORDER BY \"at\", \"id\"",
                             {sessionId});
}

std::vector<SessionEvent> ReadTransaction::events(const std::vector<std::string>& forSessionIds,
                                                  const std::optional<std::vector<std::string>>& kinds,
                                                  int64_t limit) {
  if (forSessionIds.empty()) return {};
  SqlParams params(forSessionIds.begin(), forSessionIds.end());
  std::string sql =
      "SELECT * FROM \"event\" WHERE \"sessionId\" IN (" + placeholders(forSessionIds.size()) + ")";
  if (kinds && !kinds->empty()) {
    sql += " AND \"kind\" IN (" + placeholders(kinds->size()) + ")";
    params.insert(params.end(), kinds->begin(), kinds->end());
  }
  sql += " ORDER BY \"at\" DESC, \"id\" DESC LIMIT ?";
  params.emplace_back(limit);
  return fetch<SessionEvent>(sql, params);
}

std::vector<TeamRecord> ReadTransaction::teams(const std::optional<std::string>& projectId) {
  if (!projectId) return fetch<TeamRecord>("SELECT * FROM \"team\" ORDER BY \"updatedAt\" DESC");
  return fetch<TeamRecord>("SELECT * FROM \"team\" WHERE \"projectId\" = ? ORDER BY \"updatedAt\" DESC",
                           {*projectId});
}

std::vector<Session> ReadTransaction::sessionsInTeam(std::string_view teamId) {
  return fetch<Session>(
      "SELECT * FROM \"session\" WHERE \"teamId\" = ? ORDER BY \"isOrchestrator\" DESC, \"createdAt\" ASC",
      {teamId});
}

std::vector<TeamEdgeRecord> ReadTransaction::edgesInTeam(std::string_view teamId) {
  return fetch<TeamEdgeRecord>("SELECT * FROM \"teamEdge\" WHERE \"teamId\" = ? ORDER BY \"createdAt\" ASC",
                               {teamId});
}

std::vector<TeamEdgeRecord> ReadTransaction::allTeamEdges() {
  return fetch<TeamEdgeRecord>("SELECT * FROM \"teamEdge\" ORDER BY \"createdAt\" ASC");
}

std::optional<Project> ReadTransaction::projectAtPath(std::string_view path) {
  return fetchOne<Project>(R"(SELECT * FROM "project" WHERE "path" = ?)", {path});
}

std::vector<Session> ReadTransaction::queuedDependentsOf(std::string_view parentId) {
  return fetch<Session>(R"(SELECT * FROM "session" WHERE "dependsOn" = ? AND "status" = ?)",
                        {parentId, SessionStatus::queued});
}

int64_t ReadTransaction::otherSessionsIn(std::string_view worktreePath, std::string_view sessionId) {
  auto row = queryOne(R"(SELECT count(*) AS n FROM "session" WHERE "worktreePath" = ? AND "id" <> ?)",
                      {worktreePath, sessionId});
  return row ? row->integer("n").value_or(0) : 0;
}

int64_t ReadTransaction::memberCount(std::string_view teamId) {
  auto row = queryOne(R"(SELECT count(*) AS n FROM "session" WHERE "teamId" = ?)", {teamId});
  return row ? row->integer("n").value_or(0) : 0;
}

std::vector<Session> ReadTransaction::sessionsWithNativeId() {
  return fetch<Session>(R"(SELECT * FROM "session" WHERE "nativeId" IS NOT NULL)");
}

Session ReadTransaction::findSession(std::string_view reference) {
  auto matches = [&](const std::string& name) {
    if (name == reference) return true;
    // ASCII texts are their own canonical form
    return !(isAscii(name) && isAscii(reference)) && foundation::canonicallyEqual(name, reference);
  };
  auto id = find(candidates(*this, "session"), reference, matches, "sessão");
  if (auto found = session(id)) return std::move(*found);
  throw ZuntaError::notFound("sessão " + std::string(reference));
}

TeamRecord ReadTransaction::findTeam(std::string_view reference) {
  NameCollator collator;
  std::string wanted(reference);
  auto matches = [&](const std::string& name) { return collator.compare(name, wanted) == 0; };
  auto id = find(candidates(*this, "team"), reference, matches, "equipe");
  if (auto found = team(id)) return std::move(*found);
  throw ZuntaError::notFound("equipe " + std::string(reference));
}

}  // namespace zunta::store
