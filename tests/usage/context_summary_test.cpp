/*
 * Checks the summary of a conversation: its token totals, cost, model and how full the context is.
 * load() builds it from the transcript and keeps what it has read in a cache shared by the
 * process, so later calls take in what was appended. quick() takes turns, totals and cost from the
 * session's stored usage rows and the context from the transcript's last reply, and falls back to
 * the transcript for a session without rows. A PriceTable supplies the prices and the window's
 * size.
 */
#include "usage/context_summary.h"

#include <gtest/gtest.h>

#include "store/project_record.h"
#include "store/session_record.h"
#include "store/usage_records.h"
#include "store/zunta_store.h"
#include "usage_fixture.h"

namespace zunta::usage {
namespace {

using testing::appendText;
using testing::assistantLine;
using testing::Reply;
using testing::TempFolder;
using testing::writeText;

class Summary : public ::testing::Test {
 protected:
  // Each test uses conversation ids of its own: the shared cache lives as long as the process.
  std::string conversation(const std::string& name) {
    return name + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  std::filesystem::path transcript(const std::string& id) {
    return temp.path() / "claude" / "projects" / "-proj" / (id + ".jsonl");
  }

  TempFolder temp;
  const foundation::Environment environment{{"CLAUDE_CONFIG_DIR", (temp.path() / "claude").string()}};
  // Model m costs 1 for a million input tokens and 2 for a million output tokens, with caching
  // free and a window of 100,000, so expected costs come from input and output alone.
  PriceTable prices{{{"m", ModelPrice{1.0, 2.0, 0.0, 0.0, 0.0, 100'000}}}};
};

TEST_F(Summary, TotalsOfAllRepliesAndContextOfTheLast) {
  const auto id = conversation("c");
  writeText(transcript(id), assistantLine({.id = "a", .model = "m", .input = 1'000'000}) +
                                assistantLine({.id = "b", .model = "m", .output = 500'000}) +
                                assistantLine({.id = "c",
                                               .model = "m",
                                               .input = 1000,
                                               .output = 700,
                                               .cacheRead = 50'000,
                                               .write5m = 2000,
                                               .write1h = 0}));
  auto summary = ContextSummary::load(environment, id, prices);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->turns, 3);
  EXPECT_EQ(summary->model, "m");
  // The last reply alone: 1000 input + 50,000 cache read + 2000 cache write. Its 700 output tokens
  // are not part of the context, and earlier replies are not added.
  EXPECT_EQ(summary->contextTokens, 53'000);
  EXPECT_EQ(summary->contextWindow, 100'000);
  EXPECT_DOUBLE_EQ(summary->fraction(), 0.53);
  EXPECT_EQ(summary->total, (TokenUsage{1'001'000, 500'700, 2000, 0, 50'000}));
  // 1,001,000 input tokens cost 1.001 and 500,700 output tokens 1.0014.
  EXPECT_DOUBLE_EQ(summary->cost, 1.0 + 1.0 + 0.001 + 0.0014);

  // unchanged: the same answer without reading
  EXPECT_EQ(ContextSummary::load(environment, id, prices)->turns, 3);
}

TEST_F(Summary, GrowingTranscriptCountsAContinuedReplyOnce) {
  const auto id = conversation("c");
  const auto file = transcript(id);
  writeText(file, assistantLine({.id = "a", .model = "m", .output = 10}));
  ASSERT_EQ(ContextSummary::load(environment, id, prices)->turns, 1);

  // half a line: nothing new yet
  const std::string later = assistantLine({.id = "a", .model = "m", .output = 25});
  appendText(file, later.substr(0, 30));
  EXPECT_EQ(ContextSummary::load(environment, id, prices)->total.output, 10);

  // The line is completed here and replaces the 10 counted for a: 25 + 5 for b makes 30, over 2
  // turns rather than 3.
  appendText(file, later.substr(30) + assistantLine({.id = "b", .model = "m", .output = 5}));
  const auto summary = ContextSummary::load(environment, id, prices);
  EXPECT_EQ(summary->turns, 2);
  EXPECT_EQ(summary->total.output, 30);
  EXPECT_DOUBLE_EQ(summary->cost, 30 * 2.0 / 1e6);
}

TEST_F(Summary, ReplacedOrDeletedTranscriptStartsOver) {
  const auto id = conversation("c");
  const auto file = transcript(id);
  writeText(file, assistantLine({.id = "a", .output = 1}) + assistantLine({.id = "b", .output = 2}));
  ASSERT_EQ(ContextSummary::load(environment, id, prices)->turns, 2);
  // Shorter than what was read before, so the cached totals are dropped: 9, not 12.
  writeText(file, assistantLine({.id = "z", .output = 9}));
  auto summary = ContextSummary::load(environment, id, prices);
  EXPECT_EQ(summary->turns, 1);
  EXPECT_EQ(summary->total.output, 9);
  std::filesystem::remove(file);
  // A deleted transcript gives no summary, even though its totals were cached a moment ago.
  EXPECT_FALSE(ContextSummary::load(environment, id, prices));
}

TEST_F(Summary, NothingWithoutIdTranscriptOrRealReply) {
  EXPECT_FALSE(ContextSummary::load(environment, std::nullopt, prices));
  EXPECT_FALSE(ContextSummary::load(environment, conversation("missing"), prices));
  const auto id = conversation("synthetic");
  writeText(transcript(id),
            assistantLine({.id = "s", .model = "<synthetic>"}) + testing::userLine("hello there"));
  EXPECT_FALSE(ContextSummary::load(environment, id, prices));
}

TEST(SummaryFraction, CappedAtOneAndZeroWithoutWindow) {
  EXPECT_EQ((ContextSummary{.contextTokens = 300, .contextWindow = 200}).fraction(), 1.0);
  // No window known: 0 is answered in place of a division by zero.
  EXPECT_EQ((ContextSummary{.contextTokens = 300, .contextWindow = 0}).fraction(), 0.0);
  EXPECT_DOUBLE_EQ((ContextSummary{.contextTokens = 53'000, .contextWindow = 200'000}).fraction(), 0.265);
}

TEST_F(Summary, QuickTakesTotalsFromStoredRows) {
  foundation::ZuntaPaths paths{temp.path() / "config", temp.path() / "state"};
  auto store = store::ZuntaStore::open(paths);
  store::NewSession fields{.id = "s1",
                           .projectId = "p1",
                           .name = "s",
                           .agent = "claude",
                           .worktreePath = "/w",
                           .tmuxName = "zunta_s1",
                           .nativeId = conversation("q")};
  auto withRows = store::Session::create(fields);
  // withRows is already built from fields, so changing the id and the native id here affects the
  // second session alone.
  fields.id = "s2";
  fields.nativeId = conversation("r");
  auto withoutRows = store::Session::create(fields);
  store.write([&](store::WriteTransaction& tx) {
    tx.insert(store::Project{.id = "p1", .name = "p", .path = "/p"});
    tx.insert(withRows);
    tx.insert(withoutRows);
    for (auto [input, write, cost] : {std::tuple{100, 10, 0.25}, std::tuple{50, 5, 0.5}}) {
      store::UsageRecord row{.sessionId = "s1", .inputTokens = input, .cacheWrite = write, .costUsd = cost};
      tx.insert(row);
    }
  });
  writeText(transcript(*withRows.nativeId),
            assistantLine({.id = "x", .model = "m", .input = 7, .cacheRead = 3}));
  writeText(transcript(*withoutRows.nativeId), assistantLine({.id = "y", .model = "m", .output = 4}));

  const auto quick = ContextSummary::quick(environment, withRows, store, prices);
  ASSERT_TRUE(quick);
  // Two rows, so two turns, though the transcript holds one reply. Sums: 100 + 50 input, 10 + 5
  // cache write, which lands in the 5 minute field, and 0.25 + 0.5 cost.
  EXPECT_EQ(quick->turns, 2);
  EXPECT_EQ(quick->total, (TokenUsage{150, 0, 15, 0, 0}));
  EXPECT_DOUBLE_EQ(quick->cost, 0.75);
  // 7 input + 3 cache read, from the transcript's last reply; the rows do not supply it.
  EXPECT_EQ(quick->contextTokens, 10);
  EXPECT_EQ(quick->model, "m");

  const auto fallback = ContextSummary::quick(environment, withoutRows, store, prices);
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->turns, 1);
  EXPECT_EQ(fallback->total.output, 4);
}

}  // namespace
}  // namespace zunta::usage
