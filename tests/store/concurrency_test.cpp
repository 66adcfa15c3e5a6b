// Several processes on one database file, each with a store of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "store/project_record.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store_fixture.h"

namespace zunta::store::testing {
namespace {

// Forks `count` children that wait on one pipe, so they start together, and run `body`;
// answers how many exited 0.
int runTogether(int count, const std::function<void()>& body) {
  int gate[2];
  // No caller expects -1, so a failed pipe fails the test.
  if (pipe(gate) != 0) return -1;
  std::vector<pid_t> children;
  for (int i = 0; i < count; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      // A read reports EOF only after the last write end is closed, so a child that kept its own
      // copy would wait for itself forever.
      close(gate[1]);
      char byte;
      (void)!read(gate[0], &byte, 1);  // returns at EOF, when the parent closes its end
      int status = 0;
      try {
        // Only an exception makes the exit status 1. A failed gtest expectation in here would stay
        // in the child's memory and still count as success, so bodies must throw to report a
        // fault.
        body();
      } catch (const std::exception& error) {
        std::fprintf(stderr, "child %d: %s\n", getpid(), error.what());
        status = 1;
      }
      // Ends the child without running destructors or returning into gtest, which would otherwise
      // carry on with the remaining tests in a second process.
      _exit(status);
    }
    children.push_back(pid);
  }
  close(gate[0]);
  // Opens the gate: once the children have closed their inherited copies too, the blocked reads
  // return together.
  close(gate[1]);
  int succeeded = 0;
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails WIFEXITED and is not counted, so a crash shows up as a
    // missing success.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++succeeded;
  }
  return succeeded;
}

class ConcurrencyTest : public StoreTest {};

TEST_F(ConcurrencyTest, EightProcessesOpenAnOldDatabaseTogether) {
  makeOldDatabase(1);
  sql("INSERT INTO project (id, name, path, createdAt) VALUES ('p', 'P', '/p', '2026-01-01 00:00:00.000')");
  auto state = paths();
  EXPECT_EQ(runTogether(8,
                        [&] {
                          auto store = ZuntaStore::open(state);
                          // Each opener must see the row inserted before the migration, whether it
                          // migrated the file itself or found that done.
                          if (!store.project("p")) throw std::runtime_error("project lost");
                        }),
            8);
  EXPECT_EQ(query("SELECT count(*) AS n FROM grdb_migrations")[0].integer("n"),
            static_cast<int64_t>(migrationIdentifiers().size()));
  EXPECT_EQ(backups().size(), 1u) << "one opener migrated, so one copy";
  EXPECT_EQ(query("SELECT count(*) AS n FROM pragma_table_info('session')")[0].integer("n"), 41);
}

TEST_F(ConcurrencyTest, EightProcessesCreateOneDatabaseTogether) {
  auto state = paths();
  // Calling sessions() makes each child query the table, so an opener that got in before the
  // schema was complete would throw and exit 1.
  EXPECT_EQ(runTogether(8, [&] { ZuntaStore::open(state).sessions(); }), 8);
  EXPECT_EQ(query("SELECT count(*) AS n FROM grdb_migrations")[0].integer("n"),
            static_cast<int64_t>(migrationIdentifiers().size()));
  EXPECT_EQ(query("PRAGMA journal_mode")[0].text("journal_mode"), "wal");
  EXPECT_TRUE(backups().empty()) << "a database that did not exist is never backed up";
}

TEST_F(ConcurrencyTest, WritersInSeveralProcessesNeverLoseAnUpdate) {
  {
    // The inner block closes this store before the fork, because an SQLite connection must not be
    // carried into a child process.
    auto store = open();
    store.write([](WriteTransaction& tx) {
      tx.insert(makeProject("p", "P", "/p"));
      tx.insert(makeSession("a", "p", "a", at(1)));
      tx.insert(makeSession("b", "p", "b", at(2)));
      tx.insert(TeamRecord::create("t", "p", "team", std::nullopt, std::nullopt, at(0)));
      tx.insert(TeamEdgeRecord{
          .id = "e", .teamId = "t", .fromSessionId = "a", .toSessionId = "b", .createdAt = at(0)});
    });
  }
  auto state = paths();
  EXPECT_EQ(runTogether(4,
                        [&] {
                          auto store = ZuntaStore::open(state);
                          for (int i = 0; i < 20; ++i) {
                            // The read and the increment share one write transaction. Were the
                            // read outside it, two processes could both read 5 and both store 6,
                            // losing one update.
                            store.write([](WriteTransaction& tx) {
                              TeamEdgeRecord edge = *tx.teamEdge("e");
                              ++edge.interactionCount;
                              tx.update(edge);
                            });
                          }
                        }),
            4);
  // Four processes with 20 increments each give 80; a lower number means that one write overwrote
  // another.
  EXPECT_EQ(open().allTeamEdges().at(0).interactionCount, 80);
}

TEST_F(ConcurrencyTest, AProcessThatOpensAnotherConnectionStillHoldsTheLog) {
  // The child waits until the parent holds its store and has opened a second one beside it (a
  // supervisor's watcher reading while its writer stays open), then opens and closes a connection
  // that would copy the log back and delete it if it were the last.
  const auto state = paths();
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  // Forked before the parent opens anything, so the child inherits no SQLite handle or lock state.
  const pid_t child = fork();
  if (child == 0) {
    close(gate[1]);
    char byte;
    (void)!read(gate[0], &byte, 1);
    int status = 0;
    try {
      // The connection is closed at the end of the try block. That close is what the test is
      // about, and _exit below would not run the destructor.
      Connection db(state.database(), Connection::Settings::plain);
      // Status 2 tells a wrong row count apart from an exception, which gives 1.
      if (db.query("SELECT count(*) AS n FROM project")[0].integer("n") != 1) status = 2;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "child: %s\n", error.what());
      status = 1;
    }
    _exit(status);
  }
  close(gate[0]);
  auto store = ZuntaStore::open(state);
  store.write([](WriteTransaction& tx) { tx.insert(makeProject("p", "P", "/p")); });
  // SQLite's usual file locks on Unix belong to the process, not to the connection, so a second
  // connection in the same process must not cost the first one its hold on the log.
  auto beside = ZuntaStore::open(state);
  EXPECT_EQ(beside.projects().size(), 1u);
  close(gate[1]);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  const std::string database = state.database().string();
  // Both files would be gone if the child had taken itself for the last user of the database.
  EXPECT_TRUE(std::filesystem::exists(database + "-wal"));
  EXPECT_TRUE(std::filesystem::exists(database + "-shm"));
  // A write after the child has left, read through the other connection, shows that both still
  // share one log.
  store.write([](WriteTransaction& tx) { tx.insert(makeProject("q", "Q", "/q")); });
  EXPECT_EQ(beside.projects().size(), 2u);
}

}  // namespace
}  // namespace zunta::store::testing
