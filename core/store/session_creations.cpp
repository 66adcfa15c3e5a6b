// The records of creations in progress (creation_record.h).
#include "store/creation_record.h"
#include "store/transaction.h"

namespace zunta::store {

// Lists the creations oldest first, or returns an empty vector when there are none. Columns are
// read by name, so their order in the table does not matter.
std::vector<SessionCreation> ReadTransaction::sessionCreations() {
  std::vector<SessionCreation> records;
  for (const auto& row : query(R"(SELECT * FROM "sessionCreation" ORDER BY "startedAt")")) {
    SessionCreation r;
    // A NULL here becomes an empty text instead of an error.
    r.sessionId = row.text("sessionId").value_or("");
    r.repository = row.text("repository").value_or("");
    r.worktreePath = row.text("worktreePath").value_or("");
    r.branch = row.text("branch");
    // Stays unset on NULL, keeping "unknown" apart from "no"; folderIsNew below turns NULL into
    // false.
    if (auto isNew = row.integer("branchIsNew")) r.branchIsNew = *isNew != 0;
    r.folderIsNew = row.integer("folderIsNew").value_or(0) != 0;
    r.pid = row.integer("pid").value_or(0);
    r.startedAt = row.date("startedAt").value_or(TimePoint{});
    records.push_back(std::move(r));
  }
  return records;
}

void WriteTransaction::insert(const SessionCreation& r) {
  // Values bind by position, so their order must match the column list.
  execute(R"(INSERT INTO "sessionCreation" ("sessionId", "repository", "worktreePath", "branch", )"
          R"("branchIsNew", "folderIsNew", "pid", "startedAt") VALUES (?, ?, ?, ?, ?, ?, ?, ?))",
          {r.sessionId, r.repository, r.worktreePath, r.branch, r.branchIsNew, r.folderIsNew, r.pid,
           r.startedAt});
}

// Succeeds only while fromPid still holds the record. If two callers both pass 100, the first
// changes the pid and the second matches no row and gets false.
bool WriteTransaction::claimSessionCreation(std::string_view sessionId, int64_t fromPid, int64_t toPid) {
  return execute(R"(UPDATE "sessionCreation" SET "pid" = ? WHERE "sessionId" = ? AND "pid" = ?)",
                 {toPid, sessionId, fromPid}) == 1;
}

// False when no record has this id.
bool WriteTransaction::deleteSessionCreation(std::string_view sessionId) {
  return execute(R"(DELETE FROM "sessionCreation" WHERE "sessionId" = ?)", {sessionId}) == 1;
}

}  // namespace zunta::store
