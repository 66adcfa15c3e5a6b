/*
 * Brings a SQLite database up to the store's current schema one step at a time, keeping in the
 * grdb_migrations table the identifiers of the steps it has had. Each step is a small function
 * that gets the open connection; migrations() pairs it with its identifier, and the order of that
 * list is the order of running. applyMigrations compares the list with the recorded identifiers
 * and runs the absent ones. The steps open no transaction and handle no errors, because the runner
 * wraps each in a savepoint. Later steps alter tables that earlier ones create, so the sequence
 * matters.
 */
#include "store/migrations.h"

#include <fmt/format.h>

#include "store/project_record.h"
#include "store/record_types.h"

namespace zunta::store {

namespace {

// Deleting a project removes its sessions, and with them their events, by cascade. Usage and pull
// request rows stay with a NULL sessionId, so token and cost figures outlive the session. A
// session that others depend on can be deleted too: their dependsOn becomes NULL. These actions
// fire only on a connection with foreign key enforcement on.
void v1(Connection& db) {
  db.exec(R"sql(
CREATE TABLE "project" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "name" TEXT NOT NULL,
  "path" TEXT NOT NULL UNIQUE,
  "defaultAgent" TEXT,
  "defaultProvider" TEXT,
  "baseBranch" TEXT,
  "setupScript" TEXT,
  "worktreeRoot" TEXT,
  "quovId" TEXT UNIQUE,
  "createdAt" DATETIME NOT NULL,
  "lastUsedAt" DATETIME);
CREATE TABLE "session" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "projectId" TEXT NOT NULL REFERENCES "project"("id") ON DELETE CASCADE,
  "name" TEXT NOT NULL,
  "prompt" TEXT,
  "agent" TEXT NOT NULL,
  "provider" TEXT,
  "model" TEXT,
  "worktreePath" TEXT NOT NULL,
  "branch" TEXT,
  "baseBranch" TEXT,
  "usesWorktree" BOOLEAN NOT NULL,
  "tmuxName" TEXT NOT NULL,
  "tmuxServer" TEXT NOT NULL DEFAULT 'zunta',
  "nativeId" TEXT,
  "status" TEXT NOT NULL,
  "statusDetail" TEXT,
  "exitCode" INTEGER,
  "dependsOn" TEXT REFERENCES "session"("id") ON DELETE SET NULL,
  "quovId" TEXT UNIQUE,
  "createdAt" DATETIME NOT NULL,
  "updatedAt" DATETIME NOT NULL,
  "statusChangedAt" DATETIME NOT NULL,
  "finishedAt" DATETIME,
  "seenAt" DATETIME);
CREATE INDEX "index_session_on_projectId" ON "session"("projectId");
CREATE INDEX "session_on_status" ON "session"("status");
CREATE TABLE "event" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "sessionId" TEXT NOT NULL REFERENCES "session"("id") ON DELETE CASCADE,
  "kind" TEXT NOT NULL,
  "status" TEXT,
  "detail" TEXT,
  "at" DATETIME NOT NULL);
CREATE INDEX "event_on_sessionId" ON "event"("sessionId");
CREATE INDEX "event_on_at" ON "event"("at");
CREATE TABLE "usage" (
  "id" INTEGER PRIMARY KEY AUTOINCREMENT,
  "sessionId" TEXT REFERENCES "session"("id") ON DELETE SET NULL,
  "agent" TEXT,
  "provider" TEXT,
  "model" TEXT,
  "inputTokens" INTEGER NOT NULL DEFAULT 0,
  "outputTokens" INTEGER NOT NULL DEFAULT 0,
  "cacheRead" INTEGER NOT NULL DEFAULT 0,
  "cacheWrite" INTEGER NOT NULL DEFAULT 0,
  "costUsd" DOUBLE NOT NULL DEFAULT 0,
  "at" DATETIME NOT NULL,
  "sourceKey" TEXT UNIQUE);
CREATE INDEX "usage_on_sessionId" ON "usage"("sessionId");
CREATE INDEX "usage_on_at" ON "usage"("at");
CREATE TABLE "pullRequest" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "sessionId" TEXT REFERENCES "session"("id") ON DELETE SET NULL,
  "host" TEXT,
  "repoOwner" TEXT,
  "repoName" TEXT,
  "number" INTEGER,
  "headBranch" TEXT,
  "state" TEXT,
  "createdAt" DATETIME,
  "mergedAt" DATETIME);
CREATE TABLE "transcriptOffset" (
  "path" TEXT NOT NULL PRIMARY KEY,
  "offset" INTEGER NOT NULL,
  "updatedAt" DATETIME NOT NULL);
)sql");
}

// SQLite adds a NOT NULL column to an existing table only with a non-NULL default; sessions
// already stored read 0 for both.
void v2PinHide(Connection& db) {
  db.exec(R"sql(
ALTER TABLE "session" ADD COLUMN "pinned" BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE "session" ADD COLUMN "hidden" BOOLEAN NOT NULL DEFAULT 0;
)sql");
}

// With outputTokens first, a lookup by exact token count and a time range reads one stretch of the
// index. A search by time alone is what usage_on_at is for.
void v3UsageMatchIndex(Connection& db) {
  db.exec(R"sql(CREATE INDEX "usage_output_at" ON "usage"("outputTokens", "at"))sql");
}

// Changes data, not schema: it renames the project at the home folder of the user running the
// migration. path is UNIQUE, so at most one row changes, and none when no project has exactly that
// path.
void v4GeneralProject(Connection& db) {
  db.prepare("UPDATE project SET name = ? WHERE path = ?", {Project::generalName, Project::generalPath()})
      .run();
}

void v5CustomName(Connection& db) {
  db.exec(R"sql(ALTER TABLE "session" ADD COLUMN "customName" BOOLEAN NOT NULL DEFAULT 0)sql");
}

void v6Compressor(Connection& db) {
  db.exec(R"sql(ALTER TABLE "session" ADD COLUMN "compressor" TEXT)sql");
}

// Deleting a team removes its edges but keeps its sessions, whose teamId becomes NULL; deleting
// the session at either end of an edge removes the edge. teamId has to default to NULL, since
// SQLite refuses to add a REFERENCES column with another default while enforcement is on.
void v7Teams(Connection& db) {
  db.exec(R"sql(
CREATE TABLE "team" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "projectId" TEXT NOT NULL REFERENCES "project"("id") ON DELETE CASCADE,
  "name" TEXT NOT NULL,
  "goal" TEXT,
  "templateId" TEXT,
  "createdAt" DATETIME NOT NULL,
  "updatedAt" DATETIME NOT NULL);
CREATE INDEX "index_team_on_projectId" ON "team"("projectId");
CREATE TABLE "teamEdge" (
  "id" TEXT NOT NULL PRIMARY KEY,
  "teamId" TEXT NOT NULL REFERENCES "team"("id") ON DELETE CASCADE,
  "fromSessionId" TEXT NOT NULL REFERENCES "session"("id") ON DELETE CASCADE,
  "toSessionId" TEXT NOT NULL REFERENCES "session"("id") ON DELETE CASCADE,
  "kind" TEXT NOT NULL,
  "label" TEXT,
  "createdAt" DATETIME NOT NULL);
CREATE INDEX "teamEdge_on_teamId" ON "teamEdge"("teamId");
ALTER TABLE "session" ADD COLUMN "teamId" TEXT REFERENCES "team"("id") ON DELETE SET NULL;
CREATE INDEX "session_on_teamId" ON "session"("teamId");
ALTER TABLE "session" ADD COLUMN "roleId" TEXT;
ALTER TABLE "session" ADD COLUMN "roleTitle" TEXT;
ALTER TABLE "session" ADD COLUMN "responsibilities" TEXT;
ALTER TABLE "session" ADD COLUMN "isOrchestrator" BOOLEAN NOT NULL DEFAULT 0;
ALTER TABLE "session" ADD COLUMN "worktreeSourceId" TEXT;
ALTER TABLE "session" ADD COLUMN "canvasX" DOUBLE;
ALTER TABLE "session" ADD COLUMN "canvasY" DOUBLE;
)sql");
}

void v8CanvasSize(Connection& db) {
  db.exec(R"sql(
ALTER TABLE "session" ADD COLUMN "canvasWidth" DOUBLE;
ALTER TABLE "session" ADD COLUMN "canvasHeight" DOUBLE;
)sql");
}

// Existing edges get a count of 0 and NULL in the other two columns, which is why decodeTeamEdge
// requires the count and treats the others as optional.
void v9EdgeActivity(Connection& db) {
  db.exec(R"sql(
ALTER TABLE "teamEdge" ADD COLUMN "lastDirection" TEXT;
ALTER TABLE "teamEdge" ADD COLUMN "lastActivityAt" DATETIME;
ALTER TABLE "teamEdge" ADD COLUMN "interactionCount" INTEGER NOT NULL DEFAULT 0;
)sql");
}

// A session's events by time: a report finds each session's last status before its period without
// reading the session's whole history.
void v10EventSessionAt(Connection& db) {
  db.exec(R"sql(CREATE INDEX "event_on_sessionId_at" ON "event"("sessionId", "at"))sql");
}

// Where each session's tmux server listens, so that every process reaches it whatever its own
// TMUX_TMPDIR; the sessions the reconciliation stopped are found again when their tmux session is alive.
void v11TmuxSocket(Connection& db) {
  // The index holds only rows matching both conditions, and SQLite uses it only for a query whose
  // WHERE implies them. The detail text must therefore stay identical here, in the query and where
  // it is written.
  db.exec(R"sql(
ALTER TABLE "session" ADD COLUMN "tmuxSocket" TEXT;
ALTER TABLE "session" ADD COLUMN "tmuxSocketBoot" TEXT;
CREATE INDEX "session_stopped_by_reconcile" ON "session"("id")
  WHERE "status" = 'stopped' AND "statusDetail" = 'sessão tmux não existe mais';
)sql");
}

// The process that is deleting a session: a start in the meantime sees it and starts nothing.
void v12SessionDeleting(Connection& db) {
  db.exec(R"sql(ALTER TABLE "session" ADD COLUMN "deletingPid" INTEGER)sql");
}

// What a creation is making before its session row exists: a creation killed midway leaves its
// worktree and branch where the next one finds and removes them.
void v13SessionCreation(Connection& db) {
  // sessionId has no REFERENCES clause: the session row does not exist yet, so an enforced foreign
  // key would reject the insert.
  db.exec(R"sql(
CREATE TABLE "sessionCreation" (
  "sessionId" TEXT NOT NULL PRIMARY KEY,
  "repository" TEXT NOT NULL,
  "worktreePath" TEXT NOT NULL,
  "branch" TEXT,
  "branchIsNew" BOOLEAN,
  "folderIsNew" BOOLEAN NOT NULL,
  "pid" INTEGER NOT NULL,
  "startedAt" DATETIME NOT NULL);
)sql");
}

// sqlite_master can be queried even in a new database, where selecting from grdb_migrations
// directly would be an error.
bool hasMigrationTable(Connection& db) {
  return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'grdb_migrations'").empty();
}

}  // namespace

// Identifiers are stored in databases, so they must not change once applied. If "v5-custom-name"
// were renamed, it would count as pending, and its body would fail on the customName column that
// already exists. New steps go at the end.
const std::vector<Migration>& migrations() {
  static const std::vector<Migration> all{
      {"v1", v1},
      {"v2-pin-hide", v2PinHide},
      {"v3-usage-match-index", v3UsageMatchIndex},
      {"v4-general-project", v4GeneralProject},
      {"v5-custom-name", v5CustomName},
      {"v6-compressor", v6Compressor},
      {"v7-teams", v7Teams},
      {"v8-canvas-size", v8CanvasSize},
      {"v9-edge-activity", v9EdgeActivity},
      {"v10-event-session-at", v10EventSessionAt},
      {"v11-tmux-socket", v11TmuxSocket},
      {"v12-session-deleting", v12SessionDeleting},
      {"v13-session-creation", v13SessionCreation},
  };
  return all;
}

std::set<std::string> appliedMigrations(Connection& db) {
  std::set<std::string> applied;
  if (!hasMigrationTable(db)) return applied;
  for (const auto& row : db.query("SELECT \"identifier\" FROM \"grdb_migrations\"")) {
    if (auto id = row.text("identifier")) applied.insert(*id);
  }
  return applied;
}

// The comparison goes one way: recorded identifiers that migrations() does not list are ignored,
// so a database with extra ones still counts as complete.
bool allMigrationsApplied(Connection& db) {
  auto applied = appliedMigrations(db);
  for (const auto& migration : migrations()) {
    if (!applied.contains(migration.identifier)) return false;
  }
  return true;
}

void applyMigrations(Connection& db, const BeforeMigrating& beforeMigrating) {
  // Enforcement can only be switched outside a transaction; each migration ends with a full check instead.
  db.exec("PRAGMA foreign_keys = OFF");
  try {
    db.exec("BEGIN IMMEDIATE");
    auto applied = appliedMigrations(db);
    bool pending = false;
    for (const auto& migration : migrations()) pending = pending || !applied.contains(migration.identifier);
    if (pending) {
      // A new database gets this call too, since all its migrations are pending. An exception from
      // it reaches the outer catch before any migration has run.
      if (beforeMigrating) beforeMigrating(db);
      // Created outside the savepoints, so the table is kept even when the first migration fails.
      db.exec("CREATE TABLE IF NOT EXISTS \"grdb_migrations\" (\"identifier\" TEXT NOT NULL PRIMARY KEY)");
      for (const auto& migration : migrations()) {
        if (applied.contains(migration.identifier)) continue;
        db.exec("SAVEPOINT migration");
        try {
          migration.body(db);
          // Recorded in the same savepoint as the body, so the change and its record are kept or
          // undone together.
          db.prepare("INSERT INTO \"grdb_migrations\" (\"identifier\") VALUES (?)", {migration.identifier})
              .run();
          auto violations = db.query("PRAGMA foreign_key_check");
          if (!violations.empty()) {
            throw DatabaseError(
                fmt::format("migration {}: foreign key violation in table {}", migration.identifier,
                            violations.front().text("table").value_or("?")),
                SQLITE_CONSTRAINT_FOREIGNKEY);
          }
          db.exec("RELEASE migration");
        } catch (...) {
          // ROLLBACK TO undoes the work but leaves the savepoint open, hence the RELEASE before
          // COMMIT. If v7 fails on a database that was at v4, v5 and v6 stay applied and recorded,
          // v8 and later are not tried, and the next run resumes at v7.
          db.exec("ROLLBACK TO migration; RELEASE migration; COMMIT");
          throw;
        }
      }
    }
    db.exec("COMMIT");
  } catch (...) {
    // A failed migration has already committed the earlier ones, so no transaction is open then; a
    // failed callback still leaves one. The plain sqlite3_exec calls ignore their result, so the
    // original exception is the one that propagates.
    if (db.inTransaction()) sqlite3_exec(db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(db.handle(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    throw;
  }
  db.exec("PRAGMA foreign_keys = ON");
}

}  // namespace zunta::store
