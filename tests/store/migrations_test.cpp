/*
 * Checks what opening a store does to the database file: it creates the schema in a fresh folder,
 * upgrades older files, and copes with a newer or broken one. A test builds its starting state
 * with makeOldDatabase(n), which stops after the first n migrations, fills it with raw SQL, opens
 * the store, and then reads the file with plain queries as well as through the store. Old rows
 * have to go in before open(), since that is where the migrations run. A second fixture starts
 * from the finished schema and checks its defaults, its unique columns and the effect of deletes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/creation_record.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/session_views.h"
#include "store/team_records.h"
#include "store/transaction.h"
#include "store/usage_records.h"
#include "store_fixture.h"

namespace zunta::store::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class MigrationsTest : public StoreTest {
 protected:
  std::vector<std::string> column(const std::string& sqlText) const {
    std::vector<std::string> values;
    for (const auto& row : query(sqlText))
      values.push_back(row.text(row.columnNames().front()).value_or("NULL"));
    return values;
  }
  std::vector<std::string> columns(const std::string& table) const {
    std::vector<std::string> names;
    // cid is a column's position in the table, so the names come in table order and a column added
    // at the wrong place shows up.
    for (const auto& row : query("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table})) {
      names.push_back(*row.text("name"));
    }
    return names;
  }
};

TEST_F(MigrationsTest, AFreshStateFolderGetsTheWholeSchema) {
  ASSERT_FALSE(std::filesystem::exists(paths().stateDir));
  open();
  EXPECT_THAT(column("SELECT identifier FROM grdb_migrations ORDER BY rowid"),
              ElementsAreArray(migrationIdentifiers()));
  // The check above compares the database with the code; this one pins the names themselves. They
  // are recorded in the databases they were applied to, so a renamed step would no longer match
  // what an existing file holds.
  EXPECT_THAT(
      migrationIdentifiers(),
      ElementsAre("v1", "v2-pin-hide", "v3-usage-match-index", "v4-general-project", "v5-custom-name",
                  "v6-compressor", "v7-teams", "v8-canvas-size", "v9-edge-activity", "v10-event-session-at",
                  "v11-tmux-socket", "v12-session-deleting", "v13-session-creation"));
  EXPECT_THAT(
      column(
          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"),
      ElementsAre("event", "grdb_migrations", "project", "pullRequest", "session", "sessionCreation", "team",
                  "teamEdge", "transcriptOffset", "usage"));
  // The filter drops the sqlite_autoindex entries, which SQLite makes itself for primary keys and
  // unique columns.
  EXPECT_THAT(
      column("SELECT name || ':' || tbl_name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE "
             "'sqlite_%' ORDER BY name"),
      ElementsAre("event_on_at:event", "event_on_sessionId:event", "event_on_sessionId_at:event",
                  "index_session_on_projectId:session", "index_team_on_projectId:team",
                  "session_on_status:session", "session_on_teamId:session",
                  "session_stopped_by_reconcile:session", "teamEdge_on_teamId:teamEdge", "usage_on_at:usage",
                  "usage_on_sessionId:usage", "usage_output_at:usage"));
  EXPECT_THAT(column("SELECT name FROM pragma_index_info('usage_output_at') ORDER BY seqno"),
              ElementsAre("outputTokens", "at"));
  // The order within the index matters: with sessionId first, one session's events lie together,
  // already sorted by time.
  EXPECT_THAT(column("SELECT name FROM pragma_index_info('event_on_sessionId_at') ORDER BY seqno"),
              ElementsAre("sessionId", "at"));
  // SQLite appends a column added by ALTER TABLE, so the tail of this list follows the migrations:
  // pinned and hidden from the second, customName from the fifth, compressor from the sixth.
  EXPECT_THAT(columns("session"),
              ElementsAre("id", "projectId", "name", "prompt", "agent", "provider", "model", "worktreePath",
                          "branch", "baseBranch", "usesWorktree", "tmuxName", "tmuxServer", "nativeId",
                          "status", "statusDetail", "exitCode", "dependsOn", "quovId", "createdAt",
                          "updatedAt", "statusChangedAt", "finishedAt", "seenAt", "pinned", "hidden",
                          "customName", "compressor", "teamId", "roleId", "roleTitle", "responsibilities",
                          "isOrchestrator", "worktreeSourceId", "canvasX", "canvasY", "canvasWidth",
                          "canvasHeight", "tmuxSocket", "tmuxSocketBoot", "deletingPid"));
  EXPECT_THAT(columns("sessionCreation"), ElementsAre("sessionId", "repository", "worktreePath", "branch",
                                                      "branchIsNew", "folderIsNew", "pid", "startedAt"));
  EXPECT_THAT(columns("teamEdge"),
              ElementsAre("id", "teamId", "fromSessionId", "toSessionId", "kind", "label", "createdAt",
                          "lastDirection", "lastActivityAt", "interactionCount"));
  // WAL mode is stored in the file itself, which is why a connection other than the store's sees
  // it.
  EXPECT_EQ(column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_FALSE(std::filesystem::exists(paths().backupsDir()));
}

TEST_F(MigrationsTest, AFirstStepDatabaseIsBackedUpOnceAndKeepsItsRows) {
  makeOldDatabase(1);
  // The insert names columns of the first step alone, as those added later do not exist yet. What
  // they hold after the upgrade comes from the migrations.
  sql("INSERT INTO project (id, name, path, createdAt) VALUES ('p', 'P', '/p', '2026-01-01 00:00:00.000');"
      "INSERT INTO session (id, projectId, name, agent, worktreePath, usesWorktree, tmuxName, status, "
      "createdAt,"
      " updatedAt, statusChangedAt) VALUES ('s', 'p', 'old', 'claude', '/p', 0, 'zunta_s', 'idle',"
      " '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000');"
      "INSERT INTO usage (sessionId, at, outputTokens) VALUES ('s', '2026-01-01 00:00:00.000', 7)");

  auto store = open();
  auto session = store.session("s");
  ASSERT_TRUE(session);
  EXPECT_EQ(session->name, "old");
  EXPECT_FALSE(session->pinned || session->hidden || session->customName || session->isOrchestrator);
  EXPECT_FALSE(session->compressor || session->teamId || session->canvasWidth);
  EXPECT_EQ(column("SELECT count(*) FROM grdb_migrations"), std::vector<std::string>{"13"});
  EXPECT_EQ(column("SELECT count(*) FROM team"), std::vector<std::string>{"0"});

  auto taken = backups();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_TRUE(taken[0].starts_with("zunta-") && taken[0].ends_with("Z.sqlite")) << taken[0];
  {
    // The copy is taken before the migrations run: it still counts one applied step, where the
    // upgraded file counts thirteen. The block closes this connection before the store is opened
    // again.
    Connection backup(paths().backupsDir() / taken[0], Connection::Settings::plain);
    EXPECT_EQ(*backup.query("SELECT count(*) AS n FROM grdb_migrations")[0].integer("n"), 1);
    EXPECT_EQ(*backup.query("SELECT name FROM session")[0].text("name"), "old");
  }

  open();
  EXPECT_EQ(backups().size(), 1u) << "an up-to-date database is not backed up";
}

TEST_F(MigrationsTest, ADatabaseOfTheNineFirstStepsGainsTheEventIndexAndKeepsItsEvents) {
  // Nine steps stop just short of v10-event-session-at, so the index is missing and the event has
  // to survive its creation.
  makeOldDatabase(9);
  sql("INSERT INTO project (id, name, path, createdAt) VALUES ('p', 'P', '/p', '2026-01-01 00:00:00.000');"
      "INSERT INTO session (id, projectId, name, agent, worktreePath, usesWorktree, tmuxName, status, "
      "createdAt, updatedAt, statusChangedAt) VALUES ('s', 'p', 'old', 'claude', '/p', 0, 'zunta_s', 'idle',"
      " '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000');"
      "INSERT INTO event (sessionId, kind, status, at) VALUES ('s', 'created', 'queued', '2026-01-01 "
      "00:00:00.000')");
  auto store = open();
  EXPECT_EQ(store.events("s").size(), 1u);
  EXPECT_EQ(column("SELECT count(*) FROM sqlite_master WHERE name = 'event_on_sessionId_at'"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(backups().size(), 1u);
}

// Sessions stored before their servers' sockets were recorded keep their rows, with no socket; those the
// reconciliation stopped are found through the new index.
TEST_F(MigrationsTest, ADatabaseOfTheTenFirstStepsLearnsWhereServersListen) {
  makeOldDatabase(10);
  // The row is written as an older store would have left it: stopped, with a detail text saying
  // that its tmux session is gone. The query below has to recognise it although the columns added
  // from the eleventh step on hold nothing for it.
  sql("INSERT INTO project (id, name, path, createdAt) VALUES ('p', 'P', '/p', '2026-01-01 00:00:00.000');"
      "INSERT INTO session (id, projectId, name, agent, worktreePath, usesWorktree, tmuxName, status, "
      "statusDetail, createdAt, updatedAt, statusChangedAt) VALUES ('s', 'p', 'old', 'claude', '/p', 0, "
      "'zunta_s', 'stopped', 'sessão tmux não existe mais', '2026-01-01 00:00:00.000', "
      "'2026-01-01 00:00:00.000', '2026-01-01 00:00:00.000')");
  auto store = open();
  EXPECT_EQ(store.session("s")->tmuxSocket, std::nullopt);
  const auto stopped = store.read([](ReadTransaction& tx) { return tx.sessionsStoppedByReconcile(); });
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].tmuxName, "zunta_s");
  EXPECT_TRUE(store.read([](ReadTransaction& tx) { return tx.sessionCreations(); }).empty());
  EXPECT_EQ(backups().size(), 1u);
}

TEST_F(MigrationsTest, GeneralProjectIsRenamedAndNoOtherProject) {
  zunta::testing::ScopedEnv env;
  // HOME decides Project::generalPath(), so it is set before the rows are written and before the
  // migration runs. It points into the test's folder, which keeps the result independent of the
  // real home.
  env.set("HOME", (folder_.path() / "home").string());
  makeOldDatabase(3);
  // The fourth step, v4-general-project, is still to run. Project a has exactly the general path
  // and becomes Geral; b lies one folder below and keeps its name, so the path has to match as a
  // whole and not as a prefix.
  SqlParams params{"Casa", Project::generalPath(), "Outro", Project::generalPath() + "/x"};
  Connection(paths().database(), Connection::Settings::store)
      .prepare(
          "INSERT INTO project (id, name, path, createdAt) VALUES ('a', ?, ?, '2026-01-01'), ('b', ?, ?, "
          "'2026-01-01')",
          params)
      .run();
  auto store = open();
  EXPECT_EQ(store.project("a")->name, "Geral");
  EXPECT_EQ(store.project("b")->name, "Outro");
}

TEST_F(MigrationsTest, IdentifiersOfALaterVersionAreIgnored) {
  open();
  // An identifier this code does not know is neither an error nor a pending migration. With its
  // own steps all applied, opening has nothing to do, and so makes no backup either.
  sql("INSERT INTO grdb_migrations VALUES ('v10-future')");
  EXPECT_NO_THROW(open());
  EXPECT_TRUE(backups().empty());
}

// Steps two to four stay recorded although the fifth fails on a column that is already there, so
// the steps do not share one transaction. The missing compressor column shows that the sixth did
// not run.
TEST_F(MigrationsTest, AFailingMigrationIsUndoneAndTheEarlierOnesStay) {
  makeOldDatabase(1);
  sql("ALTER TABLE session ADD COLUMN customName BOOLEAN");  // clashes with the fifth migration
  EXPECT_THROW(open(), DatabaseError);
  EXPECT_THAT(column("SELECT identifier FROM grdb_migrations ORDER BY rowid"),
              ElementsAre("v1", "v2-pin-hide", "v3-usage-match-index", "v4-general-project"));
  EXPECT_EQ(column("SELECT count(*) FROM pragma_table_info('session') WHERE name = 'compressor'"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(column("PRAGMA foreign_keys"), std::vector<std::string>{"1"}) << "a fresh connection's setting";
}

TEST_F(MigrationsTest, AFileThatIsNoDatabaseFailsTheOpening) {
  // The text in brackets in the expected message is SQLite's own. The file is read back afterwards
  // because a failed opening must leave it byte for byte as it was.
  zunta::testing::writeText(paths().database(), std::string(4096, 'x'));
  try {
    open();
    ADD_FAILURE() << "opened";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(std::string(error.what()), "O arquivo não é um banco de dados: " + paths().database().string() +
                                             " (file is not a database)");
  }
  EXPECT_EQ(zunta::testing::readText(paths().database()), std::string(4096, 'x'));
  EXPECT_TRUE(backups().empty());
}

class SchemaTest : public StoreTest {
 protected:
  void SetUp() override {
    store_.emplace(open());
    store_->write([](WriteTransaction& tx) {
      tx.insert(makeProject("p", "P", "/p"));
      tx.insert(makeSession("s1", "p", "one", at(1)));
      Session dependent = makeSession("s2", "p", "two", at(2), SessionStatus::queued);
      dependent.dependsOn = "s1";
      tx.insert(dependent);
    });
  }
  // Gives none for an empty result and NULL for a null value, which lets a test tell a deleted row
  // from a cleared column.
  std::string scalar(const std::string& text) const {
    auto rows = query(text);
    return rows.empty() ? "none" : rows[0].text(rows[0].columnNames()[0]).value_or("NULL");
  }
  std::optional<ZuntaStore> store_;
};

TEST_F(SchemaTest, ConstraintsRejectDuplicatesAndFillDefaults) {
  auto insertProject = [&](Project p) { store_->write([&](WriteTransaction& tx) { tx.insert(p); }); };
  try {
    insertProject(makeProject("p2", "Q", "/p"));
    ADD_FAILURE() << "a second project with the same path";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.isConstraintViolation()) << error.what();
  }
  EXPECT_NO_THROW(insertProject(makeProject("p3", "R", "/r")));  // two projects without quovId

  // SQLite gives 1 for the condition when all five omitted counters are zero. A counter left null
  // would make the result something else.
  sql("INSERT INTO usage (at, sourceKey) VALUES ('2026-01-01', 'claude:m1')");
  EXPECT_EQ(
      scalar(
          "SELECT inputTokens = 0 AND outputTokens = 0 AND cacheRead = 0 AND cacheWrite = 0 AND costUsd = 0 "
          "FROM usage"),
      "1");
  EXPECT_THROW(sql("INSERT INTO usage (at, sourceKey) VALUES ('2026-01-02', 'claude:m1')"), DatabaseError);
  // A unique column accepts several nulls in SQLite, so usage without a sourceKey can repeat,
  // while claude:m1 above cannot.
  sql("INSERT INTO usage (at) VALUES ('2026-01-02'); INSERT INTO usage (at) VALUES ('2026-01-03')");

  // tmuxServer is left out to get the schema's default and not the one a Session object brings.
  // The value 2026 is not decoded as a date, since scalar reads a single other column of the row.
  sql("INSERT INTO session (id, projectId, name, agent, worktreePath, usesWorktree, tmuxName, status, "
      "createdAt,"
      " updatedAt, statusChangedAt) VALUES ('s9', 'p', 'n', 'a', '/p', 0, 't', 'idle', '2026', '2026', "
      "'2026')");
  EXPECT_EQ(scalar("SELECT tmuxServer FROM session WHERE id = 's9'"), "zunta");
}

// Rows follow s1 in two ways: its edge and event are deleted with it, while s2, the usage and the
// pull request stay and lose the reference. For the last two quote(sessionId) gives NULL, where a
// deleted row would give none.
TEST_F(SchemaTest, DeletesFollowTheKeys) {
  store_->write([](WriteTransaction& tx) {
    tx.insert(TeamRecord::create("t", "p", "team", std::nullopt, std::nullopt, at(0)));
    tx.insert(TeamEdgeRecord{
        .id = "e", .teamId = "t", .fromSessionId = "s1", .toSessionId = "s2", .createdAt = at(0)});
    tx.insert(PullRequestRecord{.id = "pr", .sessionId = "s1"});
    UsageRecord usage{.sessionId = "s1", .outputTokens = 5, .at = at(3)};
    tx.insert(usage);
    SessionEvent event = SessionEvent::create("s1", "created", SessionStatus::working, std::nullopt, at(1));
    tx.insert(event);
  });

  store_->write([](WriteTransaction& tx) { EXPECT_TRUE(tx.deleteSession("s1")); });
  EXPECT_EQ(store_->session("s2")->dependsOn, std::nullopt);
  EXPECT_EQ(scalar("SELECT count(*) FROM teamEdge"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM event"), "0");
  EXPECT_EQ(scalar("SELECT quote(sessionId) FROM usage"), "NULL");
  EXPECT_EQ(scalar("SELECT quote(sessionId) FROM pullRequest"), "NULL");

  store_->write([](WriteTransaction& tx) {
    auto s2 = tx.modifySession("s2", [](Session& s) { s.teamId = "t"; });
    ASSERT_TRUE(s2);
  });
  store_->write([](WriteTransaction& tx) { tx.deleteTeam("t"); });
  EXPECT_EQ(store_->session("s2")->teamId, std::nullopt) << "members stay";

  // s2 goes with its project. The usage and the pull request have had no session since s1 was
  // deleted, so they remain.
  store_->write([](WriteTransaction& tx) { tx.deleteProject("p"); });
  EXPECT_EQ(scalar("SELECT count(*) FROM session"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM usage"), "1");
  EXPECT_EQ(scalar("SELECT count(*) FROM pullRequest"), "1");
}

}  // namespace
}  // namespace zunta::store::testing
