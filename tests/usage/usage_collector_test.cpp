/*
 * Runs UsageCollector against a real store and transcript files in a temporary folder. The fixture
 * opens the store, adds one project and points CLAUDE_CONFIG_DIR into the folder; a test then adds
 * sessions, writes transcripts where the collector looks, collects, and reads back the usage rows
 * and the stored offset. Together the tests pin that a reply gives one row even when its line is
 * read again or several processes collect at once, and that rows and offset are stored together or
 * not at all.
 */
#include "usage/usage_collector.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "store/project_record.h"
#include "store/session_record.h"
#include "store/usage_records.h"
#include "usage/claude_transcript.h"
#include "usage_fixture.h"

namespace zunta::usage {
namespace {

using namespace std::chrono_literals;
using testing::appendText;
using testing::assistantLine;
using testing::Reply;
using testing::TempFolder;
using testing::writeText;

// The result is dereferenced unchecked, so iso must be a time that parseTime accepts.
store::TimePoint at(const std::string& iso) {
  return *ClaudeTranscript::parseTime(iso);
}

class Collector : public ::testing::Test {
 protected:
  // Inserts the project that addSession refers to as "p1", so it has to exist before a test adds a
  // session. The members declared further down are already built when this body runs.
  Collector() {
    store_.write([&](store::WriteTransaction& tx) {
      store::Project project;
      project.id = "p1";
      project.name = "proj";
      project.path = (temp.path() / "proj").string();
      project.createdAt = std::chrono::system_clock::now();
      tx.insert(project);
    });
  }

  // nativeId names the transcript file, and nullopt means a session without a conversation. quovId
  // is set only for a session that was imported.
  store::Session addSession(const std::string& id, std::optional<std::string> nativeId,
                            std::optional<std::string> quovId = std::nullopt) {
    store::NewSession fields;
    fields.id = id;
    fields.projectId = "p1";
    fields.name = id;
    fields.agent = "claude";
    fields.provider = "anthropic";
    fields.worktreePath = temp.path().string();
    fields.tmuxName = "zunta_" + id;
    fields.nativeId = nativeId;
    fields.quovId = quovId;
    fields.createdAt = std::chrono::system_clock::now();
    auto session = store::Session::create(fields);
    store_.write([&](store::WriteTransaction& tx) { tx.insert(session); });
    return session;
  }

  // Only builds the path. A test that never writes there has a session whose transcript doesn't
  // exist.
  std::filesystem::path transcript(const std::string& nativeId) {
    return temp.path() / "claude" / "projects" / "-proj" / (nativeId + ".jsonl");
  }

  // Ordered by id so that tests can index the rows in the order they were inserted.
  std::vector<store::UsageRecord> rows() {
    return store_.read([](store::ReadTransaction& tx) {
      return tx.fetch<store::UsageRecord>(R"(SELECT * FROM "usage" ORDER BY "id")");
    });
  }
  // Gives nullopt when the file has no offset row, which is how a test sees that nothing was
  // recorded for it.
  std::optional<int64_t> storedOffset(const std::filesystem::path& file) {
    return store_.read([&](store::ReadTransaction& tx) -> std::optional<int64_t> {
      auto row = tx.queryOne(R"(SELECT "offset" FROM "transcriptOffset" WHERE "path" = ?)", {file.string()});
      return row ? row->integer("offset") : std::nullopt;
    });
  }
  void importRow(const std::string& key, std::optional<std::string> sessionId, int64_t output,
                 store::TimePoint when) {
    store_.write([&](store::WriteTransaction& tx) {
      store::UsageRecord row;
      row.sessionId = sessionId;
      row.outputTokens = output;
      row.at = when;
      row.sourceKey = key;
      tx.insert(row);
    });
  }
  // Builds a new collector for each call, so whatever a second call knows about the first comes
  // from the store and the files.
  int64_t collect(const store::Session& session) {
    return UsageCollector(store_, prices, environment).collect(session);
  }

  // The order of these members matters: environment and paths are built from temp, and store_ and
  // prices from paths. Destruction runs in reverse, so the store is gone before the folder object
  // is.
  TempFolder temp;
  const foundation::Environment environment{{"CLAUDE_CONFIG_DIR", (temp.path() / "claude").string()}};
  foundation::ZuntaPaths paths{temp.path() / "config", temp.path() / "state dir"};
  store::ZuntaStore store_ = store::ZuntaStore::open(paths);
  PriceTable prices = PriceTable::load(paths);
};

TEST_F(Collector, StoresEachReplyOncePricedAndMovesTheOffset) {
  const auto session = addSession("s1", "conv-1");
  const auto file = transcript("conv-1");
  // Reply a's cost of 0.021 is 1000 input at 3, 500 output at 15, 10000 cache reads at 0.30 and
  // 2000 cache writes at 3.75 dollars per million tokens: 0.003 + 0.0075 + 0.003 + 0.0075. The
  // text ends in an incomplete third line.
  writeText(file, assistantLine({.id = "a",
                                 .model = "claude-sonnet-4",
                                 .input = 1000,
                                 .output = 500,
                                 .cacheRead = 10000,
                                 .write5m = 2000,
                                 .write1h = 0}) +
                      assistantLine({.id = "b", .model = "mystery", .output = 7}) + "{\"partial\":");
  EXPECT_EQ(collect(session), 2);
  auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].sourceKey, "claude:a");
  EXPECT_EQ(stored[0].sessionId, "s1");
  EXPECT_EQ(stored[0].agent, "claude");
  EXPECT_EQ(stored[0].provider, "anthropic");
  EXPECT_EQ(stored[0].model, "claude-sonnet-4");
  // The flat cache creation count in this line is 0, so the 2000 can only come from the
  // five-minute and one-hour breakdown.
  EXPECT_EQ(stored[0].cacheWrite, 2000);
  EXPECT_DOUBLE_EQ(stored[0].costUsd, 0.021);
  EXPECT_EQ(stored[0].at, at("2026-03-01T10:00:00.000Z"));
  EXPECT_EQ(stored[1].model, "mystery");
  // A model without a price still gets its row, at cost 0.
  EXPECT_EQ(stored[1].costUsd, 0);
  // 11 is the byte length of the unfinished {"partial": at the end of the file.
  const auto complete = static_cast<int64_t>(std::filesystem::file_size(file) - 11);
  EXPECT_EQ(storedOffset(file), complete);  // the unfinished line waits for its line feed

  // Nothing new, and a file that shrank: no rows, the offset row untouched.
  EXPECT_EQ(collect(session), 0);
  // One line is shorter than the stored offset, so reply c isn't collected although its id is new.
  writeText(file, assistantLine({.id = "c"}));
  EXPECT_EQ(collect(session), 0);
  EXPECT_EQ(storedOffset(file), complete);
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(Collector, LostOffsetOrContinuedReplyAddsNoSecondRow) {
  const auto session = addSession("s1", "conv-1");
  const auto file = transcript("conv-1");
  writeText(file, assistantLine({.id = "a", .output = 10}));
  EXPECT_EQ(collect(session), 1);
  // This line lies past the stored offset and is read, but its id already has a row, so the 25
  // tokens are not stored.
  appendText(file, assistantLine({.id = "a", .output = 25}));  // the same reply, a later line
  EXPECT_EQ(collect(session), 0);
  // Without an offset the whole file is read again, which leaves the stored source key as the only
  // guard against a second row.
  store_.write([](store::WriteTransaction& tx) { tx.execute(R"(DELETE FROM "transcriptOffset")"); });
  EXPECT_EQ(collect(session), 0);
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].outputTokens, 10);  // the row written first stays
}

TEST_F(Collector, SessionsWithoutConversationOrTranscriptWriteNothing) {
  // Three ways to have nothing to read: no conversation id, an id without a file, and an id that
  // contains a path step. Each returns 0 instead of throwing.
  EXPECT_EQ(collect(addSession("s1", std::nullopt)), 0);
  EXPECT_EQ(collect(addSession("s2", "no-transcript")), 0);
  EXPECT_EQ(collect(addSession("s3", "../escape")), 0);
  EXPECT_TRUE(rows().empty());
}

TEST_F(Collector, ImportedRowsGiveWayToTheTranscript) {
  // Only s1 is collected below, yet a row of s2 goes too: a quov-msg row is matched by output
  // tokens and time, not by session.
  const auto imported = addSession("s1", "conv-1", "quov-1");
  const auto other = addSession("s2", std::nullopt);
  const auto t = at("2026-03-01T10:00:00.000Z");
  importRow("quov:1", "s1", 999, t - 1h);         // the imported session's own rows all go
  importRow("quov-msg:x", "s2", 40, t - 2s);      // same output, 2 s before: the same reply
  importRow("quov-msg:y", "s2", 40, t - 2500ms);  // 2.5 s before: stays
  importRow("quov-msg:z", "s2", 41, t);           // other output tokens: stays
  importRow("manual", "s2", 40, t);               // not imported: stays
  writeText(transcript("conv-1"), assistantLine({.id = "a", .output = 40}));
  // Counts the row added for the transcript's reply, not the two imported rows removed.
  EXPECT_EQ(collect(imported), 1);
  std::vector<std::string> keys;
  for (const auto& row : rows()) keys.push_back(row.sourceKey.value_or(""));
  EXPECT_EQ(keys, (std::vector<std::string>{"quov-msg:y", "quov-msg:z", "manual", "claude:a"}));
  (void)other;
}

TEST_F(Collector, CollectAllSumsEverySession) {
  const auto reply = [](const std::string& id) { return assistantLine({.id = id, .output = 1}); };
  addSession("s1", "c1");
  addSession("s2", "c2");
  addSession("s3", "c3");
  addSession("s4", std::nullopt);
  writeText(transcript("c1"), reply("a") + reply("b"));
  writeText(transcript("c2"), "");
  writeText(transcript("c3"), reply("c") + reply("d") + reply("e") + reply("f") + reply("g"));
  // 2 from c1, none from the empty c2, 5 from c3 and none from s4 make 7. The second run finds
  // every offset at the end of its file.
  EXPECT_EQ(UsageCollector(store_, prices, environment).collectAll(), 7);
  EXPECT_EQ(UsageCollector(store_, prices, environment).collectAll(), 0);
}

TEST_F(Collector, TwoProcessesCollectingAtOnceWriteEachReplyOnce) {
  const auto session = addSession("s1", "conv-1");
  std::string text;
  for (int i = 0; i < 400; ++i) text += assistantLine({.id = "m" + std::to_string(i), .output = i});
  writeText(transcript("conv-1"), text);
  std::vector<pid_t> children;
  // Four children make three passes each over the same 400 replies, so a reply could be inserted
  // up to twelve times if the passes didn't exclude one another.
  for (int i = 0; i < 4; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // The child must not return into the test runner or run the fixture's destructors, so
      // exceptions are caught and it leaves through _exit.
      int status = 0;
      try {
        // An SQLite connection must not be carried across a fork, so each child opens its own on
        // the same paths.
        auto store = store::ZuntaStore::open(paths);
        for (int round = 0; round < 3; ++round) UsageCollector(store, prices, environment).collect(session);
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status is the only way a child's failure reaches this process.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(rows().size(), 400u);
}

TEST_F(Collector, FailedWriteKeepsNothingAndIsReported) {
  const auto session = addSession("s1", "conv-1");
  writeText(transcript("conv-1"), assistantLine({.id = "a"}) + assistantLine({.id = "b"}));
  // a trigger makes the second insert fail inside the collection's transaction
  store_.write([](store::WriteTransaction& tx) {
    tx.execute(R"(CREATE TRIGGER refuse BEFORE INSERT ON "usage" WHEN NEW."sourceKey" = 'claude:b'
                  BEGIN SELECT RAISE(ABORT, 'refused'); END)");
  });
  EXPECT_ANY_THROW(collect(session));
  // The trigger lets reply a through, so its absence shows that it was rolled back with b. With no
  // offset stored either, a later collection would start from the beginning of the file.
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(storedOffset(transcript("conv-1")));
}

}  // namespace
}  // namespace zunta::usage
