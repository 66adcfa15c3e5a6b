// `zunta usage`: the conversation summary and the collection of every session.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "support/support.h"
#include "usage/local_http_server.h"

namespace zunta::testing {
namespace {

// Writes small Claude transcripts into a sandbox and runs `zunta usage` on them in its two forms.
// With `--conversation` one transcript is summed up directly; without it, replies of the sessions
// known to the database are collected into the `usage` table and only new ones are counted. A
// cached price list, written before each test, keeps the runs off the network, and the last test
// puts a local proxy in the way to see when a download is tried.
std::string assistantLine(const std::string& id, const std::string& model, int64_t input, int64_t output,
                          int64_t cacheRead, int64_t write5m) {
  // An empty model leaves the key out altogether instead of writing an empty string. The four
  // closing braces end cache_creation, usage, message and the record, and the newline lets several
  // calls be joined into one JSONL text.
  return R"({"type":"assistant","timestamp":"2026-03-01T10:00:00.000Z","message":{"id":")" + id + R"(",)" +
         (model.empty() ? "" : R"("model":")" + model + R"(",)") + R"("usage":{"input_tokens":)" +
         std::to_string(input) + R"(,"output_tokens":)" + std::to_string(output) +
         R"(,"cache_read_input_tokens":)" + std::to_string(cacheRead) +
         R"(,"cache_creation":{"ephemeral_5m_input_tokens":)" + std::to_string(write5m) + "}}}}\n";
}

class UsageCommand : public ::testing::Test {
 protected:
  UsageCommand() {
    // a fresh cached price list: no download is attempted
    writeText(sandbox.stateDir() / "prices-remote.json",
              R"({"token":[{"pattern":"x","input":1,"output":1}],"updated_at":"2026-03-01"})");
  }
  // The folder is the project path `/work/proj` with its slashes turned into dashes, and the file
  // is named after the conversation id. The session row inserted in the collection test uses that
  // same path and id.
  fs::path transcript(const std::string& id) {
    return sandbox.claudeDir() / "projects" / "-work-proj" / (id + ".jsonl");
  }

  ZuntaSandbox sandbox;
};

TEST_F(UsageCommand, ConversationSummaryInTheUsersDigitGrouping) {
  writeText(transcript("conv-1"), assistantLine("a", "claude-sonnet-4", 1000, 700, 50000, 2000) +
                                      assistantLine("b", "claude-sonnet-4", 12000, 68000, 0, 0));
  // The locale puts dots between thousands, but the percentage and the cost keep a decimal point.
  sandbox.set("LC_ALL", "pt_BR.UTF-8");
  auto result = sandbox.run({"usage", "--conversation", "conv-1"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The context is that of the last reply, 12000 of 200000 or 6.0%, while the first one alone held
  // 1000 + 50000 + 2000. The token line adds up both replies: 1000 + 12000 input and 700 + 68000
  // output.
  EXPECT_EQ(result.out,
            "modelo:     claude-sonnet-4\n"
            "contexto:   12.000 / 200.000 (6.0%)\n"
            "respostas:  2\n"
            "tokens:     entrada 13.000 · saída 68.700 · cache escrita 2.000 · cache leitura 50.000\n"
            "custo:      US$ 1.09\n");
  EXPECT_FALSE(fs::exists(sandbox.stateDir() / "zunta.sqlite"));  // the store is not opened
}

TEST_F(UsageCommand, ConversationWithoutModelOrBeyondItsWindow) {
  // The 250000 input tokens would be 125% of the window, but the percentage stops at 100.0 while
  // the real count is still shown. With no model named, the window is taken as 200000 and the cost
  // is zero. No locale is set here, and the digits come out ungrouped.
  writeText(transcript("conv-2"), assistantLine("a", "", 250000, 1, 0, 0));
  auto result = sandbox.run({"usage", "--conversation", "conv-2"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("modelo:     ?\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("contexto:   250000 / 200000 (100.0%)\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("custo:      US$ 0.00\n"), std::string::npos) << result.out;
}

TEST_F(UsageCommand, UnknownConversationIsAUsageError) {
  // An id with path parts in it gets the same answer as one that does not exist. Status 64 is the
  // conventional exit code for wrong usage, and standard output stays empty.
  for (const std::string id : {"nope", "../escape"}) {
    auto result = sandbox.run({"usage", "--conversation", id});
    EXPECT_EQ(result.status, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("Error: Transcript não encontrado para " + id + "\n")) << result.err;
  }
}

TEST_F(UsageCommand, CollectsEachReplyOnceAcrossRuns) {
  // This run has to come first, because the inserts below need its tables. It finds no sessions
  // and so collects nothing.
  auto first = sandbox.run({"usage"});  // creates the database
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "0 respostas novas coletadas. Tabela remota: 2026-03-01 (1 padrões)\n");

  sandbox.sql(
      R"(INSERT INTO "project" ("id","name","path","createdAt") VALUES ('p1','proj','/work/proj','2026-03-01 09:00:00.000'))");
  // The nativeId `conv-1` ties the session to the transcript of that name.
  sandbox.sql(
      R"(INSERT INTO "session" ("id","projectId","name","agent","worktreePath","usesWorktree","tmuxName","status",
        "nativeId","createdAt","updatedAt","statusChangedAt")
        VALUES ('s1','p1','s','claude','/work/proj',0,'zunta_s1','idle',?,
        '2026-03-01 09:00:00.000','2026-03-01 09:00:00.000','2026-03-01 09:00:00.000'))",
      "conv-1");
  // Both replies have equal token counts and time and differ only in their id, so they must be
  // told apart by it and give two rows.
  writeText(transcript("conv-1"), assistantLine("a", "claude-sonnet-4", 1, 2, 3, 4) +
                                      assistantLine("b", "claude-sonnet-4", 1, 2, 3, 4));
  auto second = sandbox.run({"usage"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "2 respostas novas coletadas. Tabela remota: 2026-03-01 (1 padrões)\n");
  // The transcript has not changed, so a repeated run adds nothing and the table keeps its two
  // rows.
  auto third = sandbox.run({"usage"});
  EXPECT_EQ(third.out, "0 respostas novas coletadas. Tabela remota: 2026-03-01 (1 padrões)\n");
  EXPECT_EQ(std::stoll(sandbox.sql(R"(SELECT COUNT(*) FROM "usage")")), 2);
  EXPECT_EQ(std::stoll(sandbox.sql(
                R"(SELECT COUNT(*) FROM "usage" WHERE "sessionId" = 's1' AND "sourceKey" LIKE 'claude:%')")),
            2);
}

// A list without a date is shown as not downloaded, and a date is printed as it stands, even `x`.
// The pattern `(` is an unclosed group and not a valid regular expression, so only `o3` is
// counted.
TEST_F(UsageCommand, CachedListsCountOnlyThePatternsThatCanMatch) {
  const struct {
    std::string document, shown;
  } cases[] = {
      {R"({"token":[]})", "não baixada (0 padrões)"},
      {R"({"updated_at":"x","token":[{"pattern":"(","input":1,"output":1},{"pattern":"o3","input":1,"output":1}]})",
       "x (1 padrões)"},
  };
  for (const auto& c : cases) {
    writeText(sandbox.stateDir() / "prices-remote.json", c.document);
    auto result = sandbox.run({"usage"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "0 respostas novas coletadas. Tabela remota: " + c.shown + "\n");
  }
}

// The download goes through a proxy that the test runs, so nothing leaves the machine: the proxy
// sees the tunnel request for the list's host and refuses it.
TEST_F(UsageCommand, RefreshPricesDownloadsEvenWhenTheCacheIsFresh) {
  usage::testing::LocalHttpServer proxy;
  proxy.respond(502, "");
  sandbox.set("HTTPS_PROXY", proxy.url(""));
  sandbox.set("https_proxy", proxy.url(""));
  // These variables could send the request past the test's proxy or through another one, so they
  // are cleared.
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"}) sandbox.unset(name);

  // The plain run must send nothing while the cache is fresh, so the single request counted later
  // can only come from the forced run.
  auto plain = sandbox.run({"usage"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(proxy.requests().empty());

  auto forced = sandbox.run({"usage", "--refresh-prices"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().front().starts_with("CONNECT ")) << proxy.requests().front();
  // the refused download keeps the cached list
  EXPECT_EQ(forced.out, "0 respostas novas coletadas. Tabela remota: 2026-03-01 (1 padrões)\n");
}

}  // namespace
}  // namespace zunta::testing
