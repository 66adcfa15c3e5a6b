#pragma once

// Transactions of the store. A ReadTransaction sees one consistent snapshot; a WriteTransaction holds the
// process's writer connection under BEGIN IMMEDIATE, so "read row, decide, write" cannot race another writer.
// Whole-row updates are accepted only for rows fetched (or inserted) in the same write transaction.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/record_types.h"
#include "store/sql_value.h"

namespace zunta::store {

class Connection;

class ReadTransaction {
 public:
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

  // By primary key.
  std::optional<Project> project(std::string_view id);
  std::optional<Session> session(std::string_view id);
  std::optional<SessionEvent> event(int64_t id);
  std::optional<UsageRecord> usage(int64_t id);
  std::optional<PullRequestRecord> pullRequest(std::string_view id);
  std::optional<TeamRecord> team(std::string_view id);
  std::optional<TeamEdgeRecord> teamEdge(std::string_view id);

  // Lists in their fixed orders (see ZuntaStore).
  std::vector<Project> projects();
  // Every project's name by its id: no order, so no collation.
  std::map<std::string, std::string> projectNames();
  std::vector<Session> sessions(bool includeFinished = true);
  size_t sessionCount(bool includeFinished = true);
  // The sessions of a live status, the latest inserted first, with what tells whether their tmux
  // session is still there.
  std::vector<LiveSession> liveSessions();
  // The stopped sessions whose stop was the reconciliation's ("sessão tmux não existe mais"): their
  // tmux session may be alive after all, on a server another process could not see.
  std::vector<LiveSession> sessionsStoppedByReconcile();
  // The last event with a status before the session's last "reconcile" event: what it was before that.
  std::optional<SessionEvent> statusBeforeReconcile(std::string_view sessionId);
  // The process deleting the session, while one is (see WriteTransaction::setDeletingPid).
  std::optional<int64_t> deletingPid(std::string_view sessionId);
  // The records of creations that have not stored their session (see creation_record.h).
  std::vector<SessionCreation> sessionCreations();
  // The same rows with only what a listing shows, most recently inserted first, each one passed to
  // `visit` while it is read: a listing of thousands keeps no record of its own.
  void forEachSessionListing(bool includeFinished, const std::function<void(const SessionListing&)>& visit);
  std::vector<SessionEvent> events(std::string_view sessionId);
  std::vector<SessionEvent> events(const std::vector<std::string>& forSessionIds,
                                   const std::optional<std::vector<std::string>>& kinds, int64_t limit);
  std::vector<TeamRecord> teams(const std::optional<std::string>& projectId = std::nullopt);
  std::vector<Session> sessionsInTeam(std::string_view teamId);
  std::vector<TeamEdgeRecord> edgesInTeam(std::string_view teamId);
  std::vector<TeamEdgeRecord> allTeamEdges();

  // By id, exact name or id prefix; throw ZuntaError notFound / ambiguous.
  Session findSession(std::string_view reference);
  TeamRecord findTeam(std::string_view reference);

  // The project of exactly that folder.
  std::optional<Project> projectAtPath(std::string_view path);
  // The queued sessions that wait for `parentId`.
  std::vector<Session> queuedDependentsOf(std::string_view parentId);
  // How many other sessions than `sessionId` work in that folder.
  int64_t otherSessionsIn(std::string_view worktreePath, std::string_view sessionId);
  int64_t memberCount(std::string_view teamId);
  // The sessions with a conversation id: those whose transcripts usage collection reads.
  std::vector<Session> sessionsWithNativeId();

  // A session's usage rows added up.
  struct UsageTotals {
    int64_t rows = 0;
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    int64_t cacheRead = 0;
    int64_t cacheWrite = 0;
    double costUsd = 0;
  };
  UsageTotals usageTotals(std::string_view sessionId);
  // How far each transcript was read, by its path.
  std::map<std::string, uint64_t> transcriptOffsets();
  uint64_t transcriptOffset(std::string_view path);
  // Which of the usage source keys are stored already.
  std::unordered_set<std::string> storedUsageKeys(const std::vector<std::string>& keys);

  // A report's period, from `start` up to `end`. Status events leave the importer's copies of history
  // out; the last one of each session before `before`, then those inside the period by time.
  std::vector<SessionEvent> lastStatusEventsBefore(TimePoint before);
  std::vector<SessionEvent> statusEventsBetween(TimePoint start, TimePoint end);
  // Without the provider and the source key, which a report does not read.
  std::vector<UsageRecord> usageBetween(TimePoint start, TimePoint end);
  std::vector<PullRequestRecord> pullRequestsMergedBetween(TimePoint start, TimePoint end);  // newest first

  // Records decoded from a query of the store's own ("SELECT * FROM session WHERE ..."); columns by name.
  // expectedRows only reserves room.
  template <class Record>
  std::vector<Record> fetch(std::string_view sql, const SqlParams& params = {}, size_t expectedRows = 0);
  // The same, each row passed to `visit` while it is read (a record of texts that hold until then).
  template <class Record>
  void each(std::string_view sql, const SqlParams& params, const std::function<void(const Record&)>& visit);
  template <class Record>
  std::optional<Record> fetchOne(std::string_view sql, const SqlParams& params = {}) {
    auto rows = fetch<Record>(sql, params);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
  }

  // Raw query with bound parameters (the store's and the tests').
  std::vector<Row> query(std::string_view sql, const SqlParams& params = {});
  std::optional<Row> queryOne(std::string_view sql, const SqlParams& params = {});

 protected:
  ReadTransaction(Connection& connection, std::set<std::string>* fetchedKeys)
      : connection_(connection), fetchedKeys_(fetchedKeys) {}
  ~ReadTransaction() = default;

  Connection& connection_;
  std::set<std::string>* fetchedKeys_;  // rows fetched in a write transaction; null when read-only

  friend class ConnectionPool;
  friend class ZuntaStore;
};

class WriteTransaction : public ReadTransaction {
 public:
  // Insert every column. SessionEvent and UsageRecord get their new row id.
  void insert(const Project& record);
  void insert(const Session& record);
  void insert(SessionEvent& record);
  void insert(UsageRecord& record);
  void insert(const PullRequestRecord& record);
  void insert(const TeamRecord& record);
  void insert(const TeamEdgeRecord& record);

  // Update every non-key column of a row fetched or inserted in this transaction (std::logic_error
  // otherwise); RecordNotFound when the row is gone.
  void update(const Project& record);
  void update(const Session& record);
  void update(const SessionEvent& record);
  void update(const UsageRecord& record);
  void update(const PullRequestRecord& record);
  void update(const TeamRecord& record);
  void update(const TeamEdgeRecord& record);

  // Update, or insert when no row has that id.
  void save(const PullRequestRecord& record);

  // Fetch by id, let fn change the record, update it; nothing when no such row.
  std::optional<Project> modifyProject(std::string_view id, const std::function<void(Project&)>& fn);
  std::optional<Session> modifySession(std::string_view id, const std::function<void(Session&)>& fn);

  // One or a few columns of a row, without reading it first; nothing when the row is gone.
  void setNativeId(std::string_view sessionId, std::string_view nativeId, TimePoint at);  // and updatedAt
  void setSeenAt(std::string_view sessionId, TimePoint at);
  void setCanvasPosition(std::string_view sessionId, double x, double y);
  void setCanvasFrame(std::string_view sessionId, double x, double y, std::optional<double> width,
                      std::optional<double> height);
  void setProjectLastUsedAt(std::string_view projectId, TimePoint at);
  // Where the session's tmux server listens, and the machine's boot when that was told.
  void setTmuxSocket(std::string_view sessionId, std::string_view socket,
                     const std::optional<std::string>& boot);
  // The process that deletes the session from now on (nothing: none does).
  void setDeletingPid(std::string_view sessionId, std::optional<int64_t> pid);

  void insert(const SessionCreation& record);
  // Makes `toPid` the record's process, only while it is `fromPid`; true when it did.
  bool claimSessionCreation(std::string_view sessionId, int64_t fromPid, int64_t toPid);
  bool deleteSessionCreation(std::string_view sessionId);
  void setTeamUpdatedAt(std::string_view teamId, TimePoint at);

  // Usage collection: the rows copied from Quov's backups that the transcripts now count themselves.
  void deleteImportedUsage(std::string_view sessionId);
  // An imported row that looks like the same reply: the same output tokens, its time between from and to.
  void deleteImportedLookalikes(int64_t outputTokens, TimePoint from, TimePoint to);
  void saveTranscriptOffset(std::string_view path, uint64_t offset, TimePoint at);

  // Delete by primary key; true when a row went (the schema's delete actions follow).
  bool deleteProject(std::string_view id);
  bool deleteSession(std::string_view id);
  bool deleteTeam(std::string_view id);
  bool deleteTeamEdge(std::string_view id);

  // Raw statement with bound parameters (the store's and the tests'); returns the number of rows changed.
  int64_t execute(std::string_view sql, const SqlParams& params = {});
  int64_t lastInsertRowId();

 private:
  WriteTransaction(Connection& connection, std::set<std::string>* fetchedKeys)
      : ReadTransaction(connection, fetchedKeys) {}

  void requireFetched(std::string_view table, std::string_view key) const;
  template <class Record>
  void updateFetched(const Record& record);

  friend class ConnectionPool;
  friend class ZuntaStore;
};

}  // namespace zunta::store
