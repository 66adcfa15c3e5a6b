/*
 * Exercises the store's transactions against a new database in a temp folder. Before each test the
 * fixture opens a store and inserts project "p" and session "s"; the tests then change rows in a
 * lambda given to write() and check them through the store's readers or a read() lambda. What the
 * lambda returns comes back from the call, so ids and decisions can leave the transaction. An
 * exception leaving the lambda reaches the caller and undoes the changes, and the tests look for
 * both effects.
 */
#include <gtest/gtest.h>

#include <thread>
#include <tuple>

#include "store/creation_record.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "store/session_views.h"
#include "store/team_records.h"
#include "store/transaction.h"
#include "store/usage_records.h"
#include "store/zunta_store.h"
#include "store_fixture.h"

namespace zunta::store::testing {
namespace {

class WriteTransactionTest : public StoreTest {
 protected:
  // The folder is a member of the base fixture, so it exists before the store is opened and no
  // rows carry over from another test. The session is created at second 1 and is working.
  void SetUp() override {
    store_.emplace(open());
    store_->write([](WriteTransaction& tx) {
      tx.insert(makeProject("p", "P", "/p"));
      tx.insert(makeSession("s", "p", "one", at(1)));
    });
  }
  // The table name is spliced in as a quoted identifier, since SQL cannot bind one; pass plain
  // literals only. count(*) gives a row even for an empty table, so the row and its "n" can be
  // used unchecked.
  int64_t count(const std::string& table) {
    return *store_->read([&](ReadTransaction& tx) {
      return tx.queryOne("SELECT count(*) AS n FROM \"" + table + "\"")->integer("n");
    });
  }
  // Empty until SetUp has run.
  std::optional<ZuntaStore> store_;
};

TEST_F(WriteTransactionTest, ReadDecideWriteInOneTransaction) {
  auto result = store_->write([](WriteTransaction& tx) {
    // Reading the session here is what allows update() to save it whole below.
    auto session = tx.session("s");
    session->status = SessionStatus::idle;
    session->statusDetail = "pronto";
    tx.update(*session);
    auto event = SessionEvent::create("s", "watch", SessionStatus::idle, std::nullopt, at(2));
    tx.insert(event);
    // insert() fills in the id, so it has to be read after the insert.
    return event.id;
  });
  ASSERT_TRUE(result);
  EXPECT_EQ(store_->session("s")->status, SessionStatus::idle);
  EXPECT_EQ(store_->events("s").at(0).id, result);
}

TEST_F(WriteTransactionTest, AnExceptionRollsEverythingBack) {
  EXPECT_THROW(store_->write([](WriteTransaction& tx) {
    // One changed row and one new row, so the rollback has to undo both kinds of write.
    tx.modifySession("s", [](Session& s) { s.name = "changed"; });
    tx.insert(makeSession("s2", "p", "two", at(2)));
    throw std::runtime_error("decided against it");
  }),
               std::runtime_error);
  EXPECT_EQ(store_->session("s")->name, "one");
  EXPECT_FALSE(store_->session("s2"));
  // The writer is usable again.
  store_->write([](WriteTransaction& tx) { tx.insert(makeSession("s3", "p", "three", at(3))); });
  EXPECT_TRUE(store_->session("s3"));
}

TEST_F(WriteTransactionTest, OnlyARowReadInTheSameTransactionIsSavedWhole) {
  // This read is over before the write below begins, so the write knows nothing of the row. Saving
  // it whole could put old values over newer ones; it is refused with a logic_error and the name
  // stays "one".
  Session stale = *store_->session("s");
  stale.name = "from an earlier read";
  EXPECT_THROW(store_->write([&](WriteTransaction& tx) { tx.update(stale); }), std::logic_error);
  EXPECT_EQ(store_->session("s")->name, "one");

  store_->write([](WriteTransaction& tx) {
    Session fresh = makeSession("n", "p", "new", at(4));
    tx.insert(fresh);
    fresh.name = "renamed";
    tx.update(fresh);  // inserted in this transaction: known
  });
  EXPECT_EQ(store_->session("n")->name, "renamed");

  EXPECT_THROW(store_->write([](WriteTransaction& tx) {
    // The row was read in this transaction, so it counts as known, but it is deleted before the
    // save. The error is therefore RecordNotFound, and the rollback brings the deleted session
    // back.
    auto s = tx.session("s");
    tx.deleteSession("s");
    tx.update(*s);
  }),
               RecordNotFound);
  EXPECT_TRUE(store_->session("s")) << "rolled back";
  // A missing id is no error for modifySession: it gives a false result and nothing is thrown.
  EXPECT_FALSE(store_->write([](WriteTransaction& tx) { return tx.modifySession("gone", [](Session&) {}); }));
}

TEST_F(WriteTransactionTest, InsertedEventsAndUsageGetTheirRowIds) {
  SessionEvent event = SessionEvent::create("s", "hook", std::nullopt, "d", at(5));
  // Copied while the id is still empty, so the two inserts make two rows with ids of their own.
  SessionEvent copy = event;
  store_->write([&](WriteTransaction& tx) {
    tx.insert(event);
    tx.insert(copy);
  });
  ASSERT_TRUE(event.id && copy.id);
  EXPECT_NE(*event.id, *copy.id);
  try {
    // The event now carries the id of its first insert, so a second insert clashes with the
    // existing row. The try block is there because the exception's kind is checked as well as its
    // type.
    store_->write([&](WriteTransaction& tx) { tx.insert(event); });
    ADD_FAILURE() << "inserted twice";
  } catch (const DatabaseError& error) {
    EXPECT_TRUE(error.isConstraintViolation());
  }

  UsageRecord usage{
      .sessionId = "s", .model = "m", .inputTokens = 3, .costUsd = 0.5, .at = at(6), .sourceKey = "claude:x"};
  store_->write([&](WriteTransaction& tx) { tx.insert(usage); });
  EXPECT_EQ(store_->read([&](ReadTransaction& tx) { return tx.usage(*usage.id); })->costUsd, 0.5);
  UsageRecord duplicate = usage;
  // Without its id the copy cannot clash on the row id. The other fields are the same, the source
  // key among them, and the insert is still refused, so usage is not counted twice.
  duplicate.id.reset();
  EXPECT_THROW(store_->write([&](WriteTransaction& tx) { tx.insert(duplicate); }), DatabaseError);
  EXPECT_EQ(count("usage"), 1);
}

TEST_F(WriteTransactionTest, SavingAPullRequestTwiceKeepsOneRow) {
  store_->write(
      [](WriteTransaction& tx) { tx.save(PullRequestRecord{.id = "pr", .sessionId = "s", .number = 1}); });
  store_->write([](WriteTransaction& tx) {
    // The second save leaves out the session and the number. The number reads back as empty, not
    // as 1: a save replaces the whole row and does not merge the fields that are set.
    tx.save(PullRequestRecord{.id = "pr", .state = "merged", .mergedAt = at(9)});
  });
  EXPECT_EQ(count("pullRequest"), 1);
  auto pr = store_->read([](ReadTransaction& tx) { return tx.pullRequest("pr"); });
  EXPECT_EQ(pr->state, "merged");
  EXPECT_EQ(pr->number, std::nullopt);
  EXPECT_EQ(pr->mergedAt, at(9));
}

TEST_F(WriteTransactionTest, RawStatementsBindTheirArguments) {
  // Holds both kinds of quote, a semicolon and a comment mark. Spliced into the text it would end
  // the string early; bound, it is plain data, and the session count at the end shows that no
  // table was dropped.
  const std::string path = "/t/it's \"odd\"; DROP TABLE session; --.jsonl";
  // Adds to the stored offset within one transaction and returns the sum. With no row yet it
  // starts from 0, so the calls give 0 + 10 = 10 and then 10 + 5 = 15; the second takes the
  // conflict branch and updates the same row.
  auto advance = [&](int64_t offset) {
    return store_->write([&](WriteTransaction& tx) {
      auto row = tx.queryOne("SELECT \"offset\" FROM transcriptOffset WHERE path = ?", {path});
      int64_t before = row ? *row->integer("offset") : 0;
      tx.execute(
          "INSERT INTO transcriptOffset (path, \"offset\", updatedAt) VALUES (?, ?, ?) "
          "ON CONFLICT(path) DO UPDATE SET \"offset\" = excluded.\"offset\", updatedAt = excluded.updatedAt",
          {path, before + offset, at(offset)});
      return before + offset;
    });
  };
  EXPECT_EQ(advance(10), 10);
  EXPECT_EQ(advance(5), 15);
  auto row = store_->read([&](ReadTransaction& tx) {
    return tx.queryOne("SELECT * FROM transcriptOffset WHERE path = ?", {path});
  });
  // Dates are stored as UTC text with milliseconds. The last call wrote at(5), which is
  // 1,800,000,005 seconds after the epoch, and the text reads back to the same time point.
  EXPECT_EQ(row->text("updatedAt"), "2027-01-15 08:00:05.000");
  EXPECT_EQ(row->date("updatedAt"), at(5));
  EXPECT_EQ(count("session"), 1);
  // Two arguments for one placeholder: the count has to match, or the statement fails.
  EXPECT_THROW(store_->write([](WriteTransaction& tx) { tx.execute("SELECT ?", {1, 2}); }), DatabaseError);
}

TEST_F(WriteTransactionTest, CustomQueriesDecodeRecords) {
  auto sessions = store_->read([](ReadTransaction& tx) {
    return tx.fetch<Session>("SELECT * FROM session WHERE projectId = ? AND status = ?",
                             {"p", SessionStatus::working});
  });
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].name, "one");

  // Many different texts: past the statement cache, statements are prepared once and dropped.
  std::vector<std::string> ids{"s"};
  // Each round makes a new statement text. The id list grows from 2 to 151 entries, and the number
  // n is part of the second query's text.
  for (int n = 0; n < 150; ++n) {
    ids.push_back("missing" + std::to_string(n));
    ASSERT_EQ(store_->events(ids, std::nullopt, 5).size(), 0u);
    ASSERT_EQ(store_
                  ->read([&](ReadTransaction& tx) {
                    // The number is spliced in and bound too, so for n = 7 the condition is 7 = 7.
                    // It holds in each round, and session "s" must be found each time.
                    return tx.fetch<Session>(
                        "SELECT * FROM session WHERE id = ? AND " + std::to_string(n) + " = ?", {"s", n});
                  })
                  .size(),
              1u);
  }
}

TEST_F(WriteTransactionTest, AWriteInsideAWriteIsRefused) {
  // The inner write comes from the thread that is already writing. It must throw at once, as
  // waiting for the outer one would never end. The empty write afterwards shows that the writer
  // was released.
  EXPECT_THROW(store_->write([&](WriteTransaction&) { store_->write([](WriteTransaction&) {}); }),
               std::logic_error);
  EXPECT_NO_THROW(store_->write([](WriteTransaction&) {}));
}

TEST_F(WriteTransactionTest, ThreadsSharingOneStoreNeverLoseAnUpdate) {
  store_->write([](WriteTransaction& tx) {
    tx.insert(makeSession("s2", "p", "two", at(2)));
    tx.insert(TeamRecord::create("t", "p", "team", std::nullopt, std::nullopt, at(0)));
    tx.insert(TeamEdgeRecord{
        .id = "e", .teamId = "t", .fromSessionId = "s", .toSessionId = "s2", .createdAt = at(0)});
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < 25; ++i) {
        store_->write([](WriteTransaction& tx) {
          // The count is read and saved in the same transaction. If it were read outside, two
          // threads could both see 7 and both save 8, and one step would be lost.
          TeamEdgeRecord edge = *tx.teamEdge("e");
          ++edge.interactionCount;
          tx.update(edge);
        });
        store_->session("s");  // readers run beside the writer
      }
    });
  }
  // The total is read only after the threads are done: 4 threads of 25 rounds make 100.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(store_->allTeamEdges().at(0).interactionCount, 100);
}

// Where a session's server listens, and whether a process deletes it, live beside the row: a whole-row
// save of the session keeps them.
TEST_F(WriteTransactionTest, TheSocketAndTheDeletionMarkOutliveRowSaves) {
  store_->write([](WriteTransaction& tx) {
    tx.setTmuxSocket("s", "/tmp/tmux-1/zunta", std::string("boot-a"));
    tx.setDeletingPid("s", 4242);
  });
  store_->write([](WriteTransaction& tx) { tx.modifySession("s", [](Session& s) { s.name = "renamed"; }); });
  const auto live = store_->read([](ReadTransaction& tx) { return tx.liveSessions(); });
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].tmuxSocket, "/tmp/tmux-1/zunta");
  EXPECT_EQ(live[0].tmuxSocketBoot, "boot-a");
  EXPECT_EQ(store_->session("s")->tmuxSocket, "/tmp/tmux-1/zunta");
  EXPECT_EQ(store_->read([](ReadTransaction& tx) { return tx.deletingPid("s"); }), 4242);
  // An empty value clears the mark. Reading it back then looks the same as asking for a session
  // that does not exist.
  store_->write([](WriteTransaction& tx) { tx.setDeletingPid("s", std::nullopt); });
  EXPECT_EQ(store_->read([](ReadTransaction& tx) { return tx.deletingPid("s"); }), std::nullopt);
  EXPECT_EQ(store_->read([](ReadTransaction& tx) { return tx.deletingPid("nobody"); }), std::nullopt);
}

// Only stops by the reconciliation are found again, with what the session was before the stop.
TEST_F(WriteTransactionTest, StopsByTheReconciliationAreFoundWithTheStatusBefore) {
  store_->write([](WriteTransaction& tx) {
    // Both sessions are stopped, but only "r" gets a reconcile event below, so the status alone
    // must not be enough to be found.
    tx.insert(makeSession("r", "p", "reconciled", at(2), SessionStatus::stopped));
    tx.insert(makeSession("u", "p", "by the user", at(3), SessionStatus::stopped));
    tx.modifySession("r", [](Session& s) { s.statusDetail = "sessão tmux não existe mais"; });
    // The answer has to be the newest status before the reconcile event: waiting at second 2, not
    // starting at second 1.
    for (auto [kind, status, detail, when] :
         std::vector<std::tuple<std::string, SessionStatus, std::optional<std::string>, int>>{
             {"created", SessionStatus::starting, std::nullopt, 1},
             {"watch", SessionStatus::waiting, "Permitir?", 2},
             {"reconcile", SessionStatus::stopped, "sessão tmux não existe mais", 3}}) {
      auto event = SessionEvent::create("r", kind, status, detail, at(when));
      tx.insert(event);
    }
    // A later event without a status must not hide the stop that came before it.
    auto plain = SessionEvent::create("r", "message", std::nullopt, "oi", at(4));
    tx.insert(plain);
  });
  const auto stopped = store_->read([](ReadTransaction& tx) { return tx.sessionsStoppedByReconcile(); });
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_EQ(stopped[0].id, "r");
  const auto before = store_->read([](ReadTransaction& tx) { return tx.statusBeforeReconcile("r"); });
  ASSERT_TRUE(before);
  EXPECT_EQ(before->status, SessionStatus::waiting);
  EXPECT_EQ(before->detail, "Permitir?");
  EXPECT_FALSE(store_->read([](ReadTransaction& tx) { return tx.statusBeforeReconcile("u"); }));
}

// A creation's record is taken over by one process only, and goes with its row.
TEST_F(WriteTransactionTest, CreationRecordsAreClaimedOnce) {
  // The store holds no session "c": a creation record can exist without one. The empty branchIsNew
  // must survive the round trip as empty, which comparing the whole record checks.
  const SessionCreation record{.sessionId = "c",
                               .repository = "/p",
                               .worktreePath = "/p-trees/c",
                               .branch = "zunta/c",
                               .branchIsNew = std::nullopt,
                               .folderIsNew = true,
                               .pid = 10,
                               .startedAt = at(5)};
  store_->write([&](WriteTransaction& tx) { tx.insert(record); });
  EXPECT_EQ(store_->read([](ReadTransaction& tx) { return tx.sessionCreations(); }),
            std::vector<SessionCreation>{record});
  // A claim names the pid it expects and the pid to put in its place. The first finds 10 and
  // stores 20; the second still expects 10, finds 20, and changes nothing.
  EXPECT_TRUE(store_->write([](WriteTransaction& tx) { return tx.claimSessionCreation("c", 10, 20); }));
  EXPECT_FALSE(store_->write([](WriteTransaction& tx) { return tx.claimSessionCreation("c", 10, 30); }));
  EXPECT_EQ(store_->read([](ReadTransaction& tx) { return tx.sessionCreations(); }).at(0).pid, 20);
  EXPECT_TRUE(store_->write([](WriteTransaction& tx) { return tx.deleteSessionCreation("c"); }));
  EXPECT_TRUE(store_->read([](ReadTransaction& tx) { return tx.sessionCreations(); }).empty());
}

}  // namespace
}  // namespace zunta::store::testing
