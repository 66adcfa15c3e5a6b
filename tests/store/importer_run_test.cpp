// One import end to end: real database, real git repositories and worktrees, Quov's tmux sessions on a
// private default tmux server.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/change_notifier.h"
#include "foundation/text_limits.h"
#include "foundation/time_text.h"
#include "importer_fixture.h"
#include "store/event_record.h"
#include "store/importer.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store_fixture.h"
#include "support/private_bus.h"

namespace zunta::store::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Report = QuovImporter::Report;

// The two ids differ within their first eight characters, and the tests count on that: the tmux
// name of an imported session is "zunta_" plus those eight, so these give "zunta_aaaaaaaa" and
// "zunta_bbbbbbbb".
constexpr const char* kS1 = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kS2 = "bbbbbbbb-0000-4000-8000-000000000002";

// Gives each test its own database, git repository with one linked worktree, home folder and tmux
// server. Tests build a backup as json, pass it to import() and read the result back through
// sessionOf(), projectAt() and plain queries. The store lives as long as the test, so a second
// import() meets the rows of the first.
class ImporterRun : public StoreTest {
 protected:
  // The members' initialisers have run before this body, so the store is already open when HOME
  // changes. What the importer reads from the environment it reads later, during run().
  ImporterRun() : repo(folder_ / "loja") {
    home = folder_.mkdir("home").string();
    // HOME decides where sessions without a folder land, so it must not be the real one.
    // TMUX_TMPDIR moves the "default" server into the test's folder, and TMUX is unset because
    // tmux would otherwise talk to the server it names. An empty global git configuration keeps
    // the user's settings out of the repository.
    env.set("HOME", home)
        .set("TMUX_TMPDIR", tmux.tmpdir().string())
        .set("GIT_CONFIG_GLOBAL", "/dev/null")
        .unset("TMUX")
        .unset("TMUX_PANE")
        .unset("DBUS_SESSION_BUS_ADDRESS");
    // The linked worktree lies beside the repository, not inside it, so its project can only be
    // found by asking git for the main checkout, not by walking up the path.
    worktree = (folder_ / ".zunta-worktrees" / "loja" / "caixa").string();
    repo.git({"worktree", "add", "-q", "-b", "feature/caixa", worktree});
  }
  // Runs before the members are destroyed, so TMUX_TMPDIR still points at the private server when
  // it is told to end.
  ~ImporterRun() override { tmux.tmux({"kill-server"}, "default"); }

  // Every call overwrites the same backup.json and uses a new importer on the same store. Calling
  // it twice with one document is therefore a true second import, and the reports of two calls
  // share their "backup:" line.
  Report import(const json& document, bool dryRun = false, bool sessionsOnly = false,
                Encoding encoding = Encoding::utf8) {
    auto file = writeBackup(folder_, "backup.json", document, encoding);
    return QuovImporter(store, zunta::testing::host()).run(file, dryRun, sessionsOnly);
  }
  // Quov's tmux session of a session id, running on the user's default server.
  void runInQuov(const std::string& id) {
    // The sleep keeps the session alive, since tmux closes a session once its command ends. The
    // name must be "quov-" plus the full id: that is how the import recognises a session still
    // running.
    auto started = tmux.tmux({"new-session", "-d", "-s", "quov-" + id, "sleep 600"}, "default");
    ASSERT_TRUE(started.ok()) << started.err;
  }
  // The "=" asks tmux for an exact name. Without it tmux also accepts a session whose name merely
  // begins with the text.
  void stopInQuov(const std::string& id) { tmux.tmux({"kill-session", "-t", "=quov-" + id}, "default"); }

  // A table name cannot be a bound parameter, so it is put into the statement in quotes; callers
  // pass fixed names.
  int64_t rows(const std::string& table) const {
    return query("SELECT count(*) AS n FROM \"" + table + "\"").front().integer("n").value_or(-1);
  }
  // Returned as a map so that two snapshots can be compared with one EXPECT_EQ, which prints the
  // table that differs.
  std::map<std::string, int64_t> allRows() const {
    std::map<std::string, int64_t> counts;
    for (const char* table : {"project", "session", "event", "usage", "pullRequest"})
      counts[table] = rows(table);
    return counts;
  }
  // Looks up by the id the backup used, not by the store's own id, which the import creates anew.
  // A missing row throws, which ends the test with the id in the message instead of an empty
  // optional further on.
  Session sessionOf(const std::string& quovId) const {
    auto found = store.read([&](ReadTransaction& tx) {
      return tx.fetchOne<Session>("SELECT * FROM session WHERE quovId = ?", {quovId});
    });
    if (!found) throw std::runtime_error("no session " + quovId);
    return *found;
  }
  // The path must be given exactly as stored: made standard and without a "/" at its end.
  Project projectAt(const std::string& path) const {
    auto found = store.read([&](ReadTransaction& tx) {
      return tx.fetchOne<Project>("SELECT * FROM project WHERE path = ?", {path});
    });
    if (!found) throw std::runtime_error("no project at " + path);
    return *found;
  }

  static std::string iso(TimePoint time) { return foundation::iso8601(time, true); }

  // A backup of two projects, two sessions, three cost records and two pull-request outcomes.
  json fullBackup() const {
    // Besides the good rows each table has some that cannot be imported: projects with no path or
    // an empty one, and a session, a cost record and a pull request without an id. Values come in
    // mixed forms on purpose: dates as text, seconds and milliseconds, a count as the string "20"
    // and another as 5.9.
    return {
        {"version", 3},
        {"tables",
         {{"projects",
           {{{"id", "p1"},
             {"path", repo.path().string() + "/"},
             {"name", "Loja"},
             {"default_agent", "codex"},
             {"worktree_base_branch", "dev"},
             {"default_branch", "main"},
             {"worktree_post_checkout_command", "make setup"},
             {"created_at", "2025-03-01T12:00:00.123Z"},
             {"last_activity_at", 1740830400}},
            {{"id", "p2"}, {"path", (folder_ / "x" / ".." / "api").string()}, {"default_branch", "main"}},
            {{"id", "sem-pasta"}},
            {{"id", "pasta-vazia"}, {"path", ""}}}},
          {"sessions",
           {{{"id", kS1},
             {"project_id", "p1"},
             {"worktree_path", worktree + "/"},
             {"name", "Corrigir o caixa\ne mais"},
             {"goal", "corrigir o caixa"},
             {"agent_launch_options", {{"agentName", "codex"}, {"x", 1}}},
             {"status", "working"},
             {"created_at", "2025-03-01T12:00:00Z"},
             {"updated_at", "2025-03-01T13:00:00Z"},
             {"completed_at", 1740834000000},
             {"model", "gpt-5"},
             {"requested_model", "o3"},
             {"branch", "feature/caixa"},
             {"cli_session_id", "conv-1"}},
            {{"id", kS2},
             {"project_id", "p1"},
             {"worktree_path", repo.path().string()},
             {"requested_model", "sonnet"},
             {"created_at", "2025-03-02T12:00:00Z"}},
            {{"worktree_path", "/sem/id"}}}},
          {"cost_records",
           {{{"id", 42},
             {"session_id", kS1},
             {"agent", "codex"},
             {"model", "gpt-5"},
             {"input_tokens", 10},
             {"output_tokens", "20"},
             {"cache_read", 5.9},
             {"cache_write_5m", 1},
             {"cache_write_1h", 2},
             {"cost_usd", 0.5},
             {"turn_ts", "2025-03-01T12:30:00Z"},
             {"created_at", "2025-03-01T12:31:00Z"}},
            {{"id", "x"}, {"message_id", "m1"}, {"session_id", "desconhecida"}, {"created_at", 1740830400}},
            {{"message_id", "sem-id"}}}},
          {"session_pr_outcomes",
           {{{"id", 7},
             {"session_id", kS1},
             {"host", "github.com"},
             {"repo_owner", "ana"},
             {"repo_name", "loja"},
             {"pr_number", 12},
             {"head_branch", "feature/caixa"},
             {"state", "merged"},
             {"pr_created_at", "2025-03-01T14:00:00Z"},
             {"pr_merged_at", "2025-03-01T15:00:00Z"}},
            {{"state", "sem id"}}}}}}};
  }

  // The order of these members matters. The environment is built first and destroyed last, so it
  // is put back only after the store, the repository and the tmux server are gone.
  zunta::testing::ScopedEnv env;
  zunta::testing::TmuxServer tmux;
  zunta::testing::GitRepository repo;
  std::string home, worktree;
  ZuntaStore store = open();
};

TEST_F(ImporterRun, ImportsEveryTableAndAgainAddsNothing) {
  auto first = import(fullBackup());
  // Of four projects, three sessions, three cost records and two pull requests, 2, 2, 2 and 1 come
  // in. Rows without an id or a project path are passed over silently: no "ignorados" line
  // follows.
  EXPECT_EQ(first.description(), "backup: " + (folder_ / "backup.json").string() +
                                     "\nprojetos: 2 novos, 0 atualizados"
                                     "\nsessões: 2 novas, 0 atualizadas, 0 rodando agora (adotadas)"
                                     "\ncusto: 2 registros novos\nPRs: 1");

  Project loja = projectAt(repo.path().string());  // stored without the trailing "/"
  EXPECT_EQ(loja.name, "Loja");
  EXPECT_EQ(loja.defaultAgent, "codex");
  // worktree_base_branch wins over default_branch, which is "main" in the same row. The second
  // project has only default_branch and takes that.
  EXPECT_EQ(loja.baseBranch, "dev");
  EXPECT_EQ(loja.setupScript, "make setup");
  EXPECT_EQ(loja.quovId, "p1");
  EXPECT_EQ(loja.defaultProvider, std::nullopt);
  EXPECT_EQ(iso(loja.createdAt), "2025-03-01T12:00:00.123Z");
  EXPECT_EQ(iso(*loja.lastUsedAt), "2025-03-01T12:00:00.000Z");
  // The backup says x/../api. The path is resolved as text, for no folder x exists, and the name
  // comes from its last part because the row has none.
  Project api = projectAt((folder_ / "api").string());
  EXPECT_EQ(api.name, "api");
  EXPECT_EQ(api.baseBranch, "main");

  Session s1 = sessionOf(kS1);
  EXPECT_EQ(s1.projectId, loja.id);
  // The store gives the session an id of its own; quovId alone links it to the backup.
  EXPECT_NE(s1.id, kS1);
  // Only the first line of the backup's name is kept.
  EXPECT_EQ(s1.name, "Corrigir o caixa");
  EXPECT_EQ(s1.prompt, "corrigir o caixa");
  EXPECT_EQ(s1.agent, "codex");
  // The model in use goes before requested_model, which says "o3" here. The second session has
  // only requested_model and gets "sonnet" from it.
  EXPECT_EQ(s1.model, "gpt-5");
  EXPECT_EQ(s1.worktreePath, worktree);
  EXPECT_EQ(s1.branch, "feature/caixa");
  EXPECT_TRUE(s1.usesWorktree);  // a linked worktree
  EXPECT_EQ(s1.tmuxName, "zunta_aaaaaaaa");
  EXPECT_EQ(s1.tmuxServer, "zunta");
  EXPECT_EQ(s1.nativeId, "conv-1");
  // The backup says "working", but no tmux session of that id runs, so the session cannot be live.
  // The old status survives only as text in statusDetail.
  EXPECT_EQ(s1.status, SessionStatus::stopped);
  EXPECT_EQ(s1.statusDetail, "no Quov: working");
  EXPECT_EQ(iso(s1.createdAt), "2025-03-01T12:00:00.000Z");
  EXPECT_EQ(iso(s1.updatedAt), "2025-03-01T13:00:00.000Z");
  EXPECT_EQ(iso(s1.statusChangedAt), "2025-03-01T13:00:00.000Z");
  // completed_at is 1740834000000, above 1e12 and so read as milliseconds: 13:00 on the same day.
  EXPECT_EQ(iso(*s1.finishedAt), "2025-03-01T13:00:00.000Z");
  auto events = store.events(s1.id);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, "import:quov");
  EXPECT_EQ(events[0].status, SessionStatus::stopped);
  // The event carries the session's creation date, not the time of the import, so the history
  // keeps its order.
  EXPECT_EQ(events[0].at, s1.createdAt);

  Session s2 = sessionOf(kS2);
  // With no name, goal or branch in the row, the last part of the folder names the session; with
  // no agent given, it is "claude".
  EXPECT_EQ(s2.name, "loja");
  EXPECT_EQ(s2.agent, "claude");
  EXPECT_EQ(s2.model, "sonnet");
  EXPECT_FALSE(s2.usesWorktree);  // the main checkout is never the session's own
  EXPECT_EQ(s2.statusDetail, std::nullopt);
  // The row has no updated_at, so the creation date stands in for the last change of status.
  EXPECT_EQ(s2.statusChangedAt, s2.createdAt);

  auto usage = query("SELECT * FROM usage ORDER BY sourceKey");
  ASSERT_EQ(usage.size(), 2u);
  // A record with a message_id is keyed by that, one without by its id. The rows come in this
  // order because "-" sorts before ":" in the key.
  EXPECT_EQ(usage[0].text("sourceKey"), "quov-msg:m1");
  // The record names a session the backup does not hold. Its cost is kept without a session rather
  // than lost.
  EXPECT_TRUE(usage[0].isNull("sessionId"));
  EXPECT_EQ(usage[1].text("sourceKey"), "quov:42");
  EXPECT_EQ(usage[1].text("sessionId"), s1.id);
  EXPECT_EQ(usage[1].integer("inputTokens"), 10);
  EXPECT_EQ(usage[1].integer("outputTokens"), 20);
  // 5.9 loses its fraction and becomes 5; the next line is the sum of the two cache writes, 1 + 2
  // = 3.
  EXPECT_EQ(usage[1].integer("cacheRead"), 5);
  EXPECT_EQ(usage[1].integer("cacheWrite"), 3);
  EXPECT_EQ(usage[1].real("costUsd"), 0.5);
  // turn_ts goes before created_at, which is a minute later in this record.
  EXPECT_EQ(usage[1].text("at"), "2025-03-01 12:30:00.000");
  EXPECT_EQ(usage[1].text("provider"), std::nullopt);
  auto pr = query("SELECT * FROM pullRequest");
  ASSERT_EQ(pr.size(), 1u);
  EXPECT_EQ(pr[0].text("id"), "quov:7");
  EXPECT_EQ(pr[0].text("sessionId"), s1.id);
  EXPECT_EQ(pr[0].integer("number"), 12);
  EXPECT_EQ(pr[0].text("mergedAt"), "2025-03-01 15:00:00.000");

  const auto before = allRows();
  auto again = import(fullBackup());
  EXPECT_EQ(again.projectsNew, 0);
  EXPECT_EQ(again.projectsUpdated, 2);
  EXPECT_EQ(again.sessionsNew, 0);
  EXPECT_EQ(again.sessionsUpdated, 2);
  EXPECT_EQ(again.usageNew, 0);
  // Pull requests are written again on each import and counted each time, unlike cost records,
  // which are counted only when new. The row counts below show that the rewrite adds no row.
  EXPECT_EQ(again.pullRequests, 1);
  EXPECT_EQ(allRows(), before);
  // The session keeps its id across imports, so the events and costs that refer to it stay
  // attached.
  EXPECT_EQ(sessionOf(kS1).id, s1.id);
}

// All three runs are dry, so each meets the same empty database and the reports can be compared
// whole.
TEST_F(ImporterRun, UTF16BackupImportsLikeUTF8) {
  auto utf8 = import(fullBackup(), true);
  for (auto encoding : {Encoding::utf16leMarked, Encoding::utf16be}) {
    auto utf16 = import(fullBackup(), true, false, encoding);
    EXPECT_EQ(utf16.description(), utf8.description());
  }
}

TEST_F(ImporterRun, DryRunReportsTheImportAndWritesNothing) {
  const auto empty = allRows();
  auto dry = import(fullBackup(), true);
  EXPECT_EQ(allRows(), empty);
  auto real = import(fullBackup());
  // The real import after the dry one still reports its rows as new. Had the dry run left a
  // project or session behind, it would count as updated here.
  EXPECT_EQ(dry.description(), real.description());
  EXPECT_EQ(rows("session"), 2);
}

// A large backup's dry run writes its pages to the log as it goes: none of it may stay behind.
TEST_F(ImporterRun, ADryRunOfALargeBackupLeavesTheLogAsItWas) {
  json costs = json::array();
  const std::string model(150, 'm');
  // Each row carries about 300 characters of text, so 60000 of them come to some 18 MB, far more
  // than the allowance in the last check.
  for (int i = 0; i < 60000; ++i)
    costs.push_back(
        {{"id", i}, {"model", model + std::to_string(i)}, {"agent", model}, {"output_tokens", i}});
  const fs::path log = paths().database().string() + "-wal";
  // The log may not exist yet; its size then counts as 0.
  const auto before = fs::exists(log) ? fs::file_size(log) : 0;
  auto dry = import({{"tables", {{"cost_records", costs}}}}, true);
  EXPECT_EQ(dry.usageNew, 60000);
  EXPECT_EQ(rows("usage"), 0);
  // The allowance is 128 pages of 4096 bytes, 512 KiB: room for small writes, but not for the rows
  // of the dry run.
  EXPECT_LE(fs::exists(log) ? fs::file_size(log) : 0, before + 128 * 4096);
}

// Values no record can hold are left out of their rows and counted; texts past their fields' bounds
// are cut and counted; the rest of the backup comes in.
TEST_F(ImporterRun, HostileValuesAreLeftOutAndCounted) {
  const std::string longName(300, 'n');
  // "ç" takes two bytes in UTF-8. After promptLimit() - 1 bytes of "g" its first byte would still
  // fit and its second would not, so a cut made by bytes alone would leave half a character.
  const std::string goal = std::string(foundation::promptLimit() - 1, 'g') + "ção";
  // Written by hand because a json value cannot hold 1e400 or -1E+999: both are past a double, so
  // dump() could never produce them.
  const std::string text = R"({"tables":{"projects":[{"id":"p1","path":")" + repo.path().string() +
                           R"(","name":")" + longName +
                           R"("}],)"
                           R"("sessions":[{"id":")" +
                           std::string(kS1) + R"(","project_id":"p1","goal":")" + goal +
                           R"("}],)"
                           R"("cost_records":[)"
                           R"({"id":1,"cost_usd":1e400,"input_tokens":-5,"output_tokens":-1E+999},)"
                           R"({"id":2,"cost_usd":1e308,"input_tokens":"-3","output_tokens":7},)"
                           R"({"id":3,"cost_usd":-0.5,"model":"texto 1e400 \"1e999\" fica"},)"
                           R"({"id":4,"cost_usd":2.5,"input_tokens":10}]}})";
  const fs::path file = folder_ / "hostil.json";
  zunta::testing::writeText(file, text);
  const Report report = QuovImporter(store, zunta::testing::host()).run(file, false, false);
  EXPECT_EQ(report.usageNew, 4);
  // By row: the first gives three (its cost and both counts), the second two (1e308, which fits a
  // double but not a record, and the count "-3"), the third one (the negative cost).
  EXPECT_EQ(report.valuesOutOfRange, 6);  // two numbers past a double, two negative counts, two costs
  EXPECT_EQ(report.textsCut, 2);
  EXPECT_TRUE(
      report.description().ends_with("\nvalores fora do alcance, deixados de fora: 6"
                                     "\ntextos cortados no tamanho do campo: 2"))
      << report.description();
  // The -1 stands for a missing value and so differs from a true 0.
  auto number = [&](const std::string& sql) { return query(sql).front().real("v").value_or(-1); };
  // Only the fourth record's cost is left; the other three add nothing to the sum.
  EXPECT_EQ(number("SELECT total(costUsd) AS v FROM usage"), 2.5);
  // The inner min takes the smaller of the two counts in a row, the outer one the smallest over
  // all rows. A result of 0 proves that no negative count was stored.
  EXPECT_EQ(number("SELECT min(min(inputTokens, outputTokens)) AS v FROM usage"), 0);
  // Large numbers inside a text are only text, even behind escaped quotes. Treating them as
  // numbers would change the model's name.
  EXPECT_EQ(query("SELECT model FROM usage WHERE sourceKey = 'quov:3'").front().text("model"),
            "texto 1e400 \"1e999\" fica");
  // A project name is cut to 200 characters; the backup had 300.
  EXPECT_EQ(projectAt(repo.path().string()).name, std::string(200, 'n'));
  const std::string stored = sessionOf(kS1).prompt.value_or("");
  EXPECT_LE(stored.size(), foundation::promptLimit());
  EXPECT_EQ(stored, std::string(foundation::promptLimit() - 1, 'g'));  // the cut ends at a whole character
}

// Dates outside the years a record holds, numbers past a double and names past their bound, in every
// table: each is left out (or cut) and counted, and only where a row the import writes uses it.
TEST_F(ImporterRun, FarDatesAndHugeNumbersCountOnlyInRowsWritten) {
  const json backup = {
      {"tables",
       {{"projects",
         {{{"id", "p1"},
           {"path", repo.path().string()},
           {"default_agent", std::string(3000, 'a')},
           {"default_branch", std::string(300, 'b')},
           {"created_at", "9999-12-31T00:00:00Z"},
           {"ignored", "@huge"}}}},
        {"sessions", {{{"id", kS1}, {"project_id", "p1"}, {"created_at", "1000-01-01T00:00:00Z"}}}},
        {"cost_records",
         {{{"id", 1}, {"cost_usd", 1.0}, {"turn_ts", "9999-12-31T00:00:00Z"}},
          {{"id", 2}, {"cost_usd", 1.0}, {"turn_ts", "1000-01-01T00:00:00Z"}, {"created_at", 1740830400}},
          {{"id", 3}, {"cost_usd", "@huge"}, {"turn_ts", "2262-04-12T00:00:00Z"}, {"ignored", "@huge"}},
          {{"id", 4}, {"input_tokens", 1e19}, {"turn_ts", "2025-03-01T12:00:00Z"}, {"created_at", "@huge"}}}},
        {"session_pr_outcomes", {{{"id", 7}, {"pr_number", "@huge"}, {"pr_merged_at", 253402214400}}}}}}};
  std::string text = backup.dump();
  // Swaps every marked string, quotes included (7 characters), for a bare 1e400, which json itself
  // could not write. The loop ends because the replacement does not contain the mark.
  for (std::size_t at; (at = text.find("\"@huge\"")) != std::string::npos;) text.replace(at, 7, "1e400");
  const fs::path file = folder_ / "longe.json";
  zunta::testing::writeText(file, text);
  // Every run reads the same file, so differences between the reports come from the flags and from
  // what the store already holds.
  auto run = [&](bool dryRun, bool sessionsOnly) {
    return QuovImporter(store, zunta::testing::host()).run(file, dryRun, sessionsOnly);
  };

  // without costs and pull requests, their values are never read
  const Report sessionsOnly = run(true, true);
  EXPECT_EQ(sessionsOnly.valuesOutOfRange, 2);  // the project's and the session's creation
  EXPECT_EQ(sessionsOnly.textsCut, 2);          // the default agent and the base branch

  const Report first = run(false, false);
  // + three far reply dates, a cost and a count past what a record holds, and the pull request's
  // number and merge date; the reply date taken from created_at and the huge values of ignored keys
  // are not counted
  EXPECT_EQ(first.valuesOutOfRange, 9);
  EXPECT_EQ(first.textsCut, 2);
  EXPECT_EQ(first.usageNew, 4);
  EXPECT_TRUE(
      first.description().ends_with("\nvalores fora do alcance, deixados de fora: 9"
                                    "\ntextos cortados no tamanho do campo: 2"))
      << first.description();
  const Project project = projectAt(repo.path().string());
  // All of the 3000 characters past the 200th are dropped, yet this counts as one cut text.
  EXPECT_EQ(project.defaultAgent, std::string(200, 'a'));
  EXPECT_EQ(project.baseBranch, std::string(200, 'b'));
  const auto now = std::chrono::system_clock::now();
  // A creation date that cannot be stored is replaced, not left empty.
  EXPECT_LT(now - project.createdAt, std::chrono::minutes(1));  // the time of the import
  EXPECT_LT(now - sessionOf(kS1).createdAt, std::chrono::minutes(1));
  auto usage = query("SELECT sourceKey, at, costUsd, inputTokens FROM usage ORDER BY sourceKey");
  ASSERT_EQ(usage.size(), 4u);
  EXPECT_EQ(usage[1].text("at"), "2025-03-01 12:00:00.000");  // quov:2, from its created_at
  // Stored dates begin with the year, so comparing them as text orders them by time. Records 1 and
  // 3 have no other date to fall back on and still must not keep a far one.
  for (const auto& row : usage) EXPECT_GE(row.text("at").value_or(""), "2025") << *row.text("sourceKey");
  EXPECT_EQ(usage[2].real("costUsd"), 0);
  // 1e19 is above the largest signed 64-bit integer, about 9.22e18, so the count becomes 0 instead
  // of wrapping around.
  EXPECT_EQ(usage[3].integer("inputTokens"), 0);
  auto pr = query("SELECT number, mergedAt FROM pullRequest").front();
  EXPECT_TRUE(pr.isNull("number"));
  EXPECT_TRUE(pr.isNull("mergedAt"));

  // again: the cost rows are there already and the project and session keep their fields; only the
  // pull request, written again, reads its values again
  const Report again = run(false, false);
  EXPECT_EQ(again.usageNew, 0);
  EXPECT_EQ(again.pullRequests, 1);
  EXPECT_EQ(again.valuesOutOfRange, 2);
  EXPECT_EQ(again.textsCut, 0);
}

TEST_F(ImporterRun, OnlyARealImportIsAnnounced) {
  zunta::testing::PrivateBus bus;
  // The fixture unset this variable; the importer needs it back to reach the private bus.
  env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  // Atomic, so that the observer may count on another thread while the test waits.
  std::atomic<int> seen{0};
  auto box = foundation::ChangeNotifier::observe([&] { ++seen; }, bus.address());
  ASSERT_TRUE(box);
  auto waitFor = [&](int count) {
    // The wait's own result is not used. The count read after it is compared by the caller, so a
    // signal that never comes shows up as a wrong number.
    zunta::testing::eventually([&] { return seen >= count; });
    return seen.load();
  };
  import(fullBackup(), true);
  foundation::ChangeNotifier::post(bus.address());  // a marker: signals arrive in order
  EXPECT_EQ(waitFor(1), 1);
  import(fullBackup());
  // One signal is the marker and one the real import's.
  EXPECT_EQ(waitFor(2), 2);
}

TEST_F(ImporterRun, ProjectsMatchByQuovIdBeforePathAndFillOnlyWhatIsMissing) {
  // A is known by its Quov id, B only by its path. B's default agent is set but empty and its base
  // branch is missing, which tells the two cases apart.
  store.write([&](WriteTransaction& tx) {
    auto a = makeProject(uuid(1), "A", "/srv/a");
    a.quovId = "p1";
    tx.insert(a);
    auto b = makeProject(uuid(2), "B", "/srv/b");
    b.defaultAgent = "";
    b.setupScript = "antigo";
    tx.insert(b);
  });
  auto report = import({{"tables",
                         {{"projects",
                           {{{"id", "p1"}, {"path", "/srv/b"}, {"name", "outro"}},
                            {{"id", "p9"},
                             {"path", "/srv/b/"},
                             {"name", "outro"},
                             {"default_agent", "codex"},
                             {"worktree_base_branch", "dev"},
                             {"worktree_post_checkout_command", "novo"}}}}}}});
  EXPECT_EQ(report.projectsNew, 0);
  // Row p1 carries B's path but A's id, and the id decides: A is matched and keeps its own path.
  // No project has the id p9, so that row finds B by "/srv/b/" once the last "/" is gone.
  EXPECT_EQ(report.projectsUpdated, 2);
  Project a = projectAt("/srv/a");
  EXPECT_EQ(a.quovId, "p1");
  EXPECT_EQ(a.name, "A");
  Project b = projectAt("/srv/b");
  EXPECT_EQ(b.quovId, "p9");
  EXPECT_EQ(b.name, "B");
  EXPECT_EQ(b.defaultAgent, "");  // already set, even empty
  // The only one of the row's settings that B lacked, so the only one taken.
  EXPECT_EQ(b.baseBranch, "dev");
  EXPECT_EQ(b.setupScript, "antigo");
  EXPECT_EQ(rows("project"), 2);
}

TEST_F(ImporterRun, SessionsFindTheirProject) {
  const std::string plain = folder_.mkdir("rascunhos").string();
  const std::string gone = (folder_ / "sumiu").string();
  // c1 has an unknown project and no folder, c2 neither key, c3 and c4 share the unknown project
  // q7, and c5 and c6 have only a folder. The last id tests the tmux name: its first eight
  // characters, "e:1.2 ;z", become "e_1_2__z".
  auto report = import({{"tables",
                         {{"sessions",
                           {{{"id", "c1"}, {"project_id", "desconhecido"}},
                            {{"id", "c2"}},
                            {{"id", "c3"}, {"project_id", "q7"}, {"worktree_path", worktree}},
                            {{"id", "c4"}, {"project_id", "q7"}, {"worktree_path", gone}},
                            {{"id", "c5"}, {"worktree_path", gone + "/x/.."}},
                            {{"id", "c6"}, {"worktree_path", plain + "/"}},
                            {{"id", "e:1.2 ;zz"}}}}}}});
  // An unknown project with no folder to go by is skipped and reported. A session that names no
  // project at all, like c2, goes to the general one instead.
  EXPECT_EQ(report.skipped, std::vector<std::string>{"sessão c1 sem projeto nem pasta"});
  EXPECT_EQ(report.sessionsNew, 6);
  EXPECT_EQ(report.projectsNew, 3);  // the general one, the main checkout's, the plain folder's

  Project general = projectAt(home);
  EXPECT_EQ(general.name, "Geral");
  EXPECT_EQ(sessionOf("c2").projectId, general.id);
  EXPECT_EQ(sessionOf("c2").worktreePath, home);
  EXPECT_FALSE(sessionOf("c2").usesWorktree);
  EXPECT_EQ(sessionOf("c2").name, "sessão do Quov");
  // a linked worktree lands in its main checkout's project; the map then serves the next row
  Project loja = projectAt(repo.path().string());
  EXPECT_EQ(loja.name, "loja");
  EXPECT_EQ(sessionOf("c3").projectId, loja.id);
  // The folder of c4 does not exist, so nothing can be learned from it. It lands here only because
  // c3, earlier in the list, had tied q7 to this project.
  EXPECT_EQ(sessionOf("c4").projectId, loja.id);
  EXPECT_FALSE(sessionOf("c4").usesWorktree);
  // a folder that is gone: the general project, the folder as written (standardised)
  EXPECT_EQ(sessionOf("c5").projectId, general.id);
  EXPECT_EQ(sessionOf("c5").worktreePath, gone);
  EXPECT_EQ(sessionOf("c6").projectId, projectAt(plain).id);
  EXPECT_EQ(sessionOf("c6").name, "rascunhos");
  // an id from outside never makes a tmux target of another session's window
  EXPECT_EQ(sessionOf("e:1.2 ;zz").tmuxName, "zunta_e_1_2__z");
}

TEST_F(ImporterRun, SkippedSessionsGiveTheirCostsNoSession) {
  import({{ "tables", { { "sessions", { { { "id", kS1 } } } } } }});
  json sessions = json::array();
  // The first of the six has the id the store already knows; the others are d2 to d6.
  for (int i = 1; i <= 6; ++i)
    sessions.push_back({{"id", i == 1 ? std::string(kS1) : "d" + std::to_string(i)}, {"project_id", "x"}});
  auto report = import({{"tables",
                         {{"sessions", sessions},
                          {"cost_records", {{{"id", 1}, {"session_id", kS1}}}},
                          {"session_pr_outcomes", {{{"id", 1}, {"session_id", kS1}}}}}}});
  // A skipped session is not refreshed either, though the store holds it from the first import.
  EXPECT_EQ(report.sessionsUpdated, 0);
  // All six are counted but only the first three are named.
  EXPECT_TRUE(
      report.description().ends_with("\nignorados: 6 (sessão aaaaaaaa sem projeto nem pasta; sessão d2 "
                                     "sem projeto nem pasta; sessão d3 sem projeto nem pasta; ...)"))
      << report.description();
  // The session is still in the store, but since this import skipped it, its cost comes in without
  // a session, as does its pull request.
  EXPECT_TRUE(query("SELECT * FROM usage").front().isNull("sessionId"));
  EXPECT_TRUE(query("SELECT * FROM pullRequest").front().isNull("sessionId"));
}

TEST_F(ImporterRun, SessionsRunningInQuovAreAdopted) {
  // Only the first of the two sessions runs in Quov; the backup gives both the same status, so any
  // difference comes from tmux.
  runInQuov(kS1);
  const json backup = {{"tables",
                        {{"sessions",
                          {{{"id", kS1}, {"status", "waiting"}, {"worktree_path", worktree}},
                           {{"id", kS2}, {"status", "waiting"}, {"worktree_path", worktree}}}}}}};
  auto first = import(backup);
  EXPECT_EQ(first.sessionsNew, 2);
  EXPECT_EQ(first.sessionsAdopted, 1);
  Session s1 = sessionOf(kS1);
  // A running session is adopted as idle, whatever status the backup had.
  EXPECT_EQ(s1.status, SessionStatus::idle);
  // An adopted session keeps Quov's tmux name and server, as its window goes on living there. One
  // that does not run gets a zunta name on zunta's server.
  EXPECT_EQ(s1.tmuxName, std::string("quov-") + kS1);
  EXPECT_EQ(s1.tmuxServer, "default");
  EXPECT_EQ(s1.statusDetail, "no Quov: waiting");
  Session s2 = sessionOf(kS2);
  EXPECT_EQ(s2.status, SessionStatus::stopped);
  EXPECT_EQ(s2.tmuxName, "zunta_bbbbbbbb");
  EXPECT_EQ(s2.tmuxServer, "zunta");

  // Quov ended the first and started the second again: the second is adopted now. (Started first: the
  // first was the server's last session, and a server that ends with its last one cannot take a new one
  // in the same moment.)
  runInQuov(kS2);
  stopInQuov(kS1);
  auto second = import(backup);
  EXPECT_EQ(second.sessionsNew, 0);
  EXPECT_EQ(second.sessionsUpdated, 2);
  EXPECT_EQ(second.sessionsAdopted, 1);
  // Its tmux session is gone, so the adoption ends: the import marks it stopped and gives it an
  // end date.
  EXPECT_EQ(sessionOf(kS1).status, SessionStatus::stopped);
  EXPECT_NE(sessionOf(kS1).finishedAt, std::nullopt);
  s2 = sessionOf(kS2);
  EXPECT_EQ(s2.status, SessionStatus::idle);
  EXPECT_EQ(s2.tmuxName, std::string("quov-") + kS2);
  EXPECT_EQ(s2.tmuxServer, "default");
  // The rows have no dates, so createdAt is the time of the first import, and the change to idle
  // came with the second.
  EXPECT_GT(s2.statusChangedAt, s2.createdAt);
  EXPECT_EQ(rows("event"), 2);  // refreshing writes no event

  // started again by zunta on its own server: the session is ours now and stays as it is
  store.write([&](WriteTransaction& tx) {
    tx.modifySession(s2.id, [](Session& s) {
      s.status = SessionStatus::working;
      s.tmuxName = "zunta_" + s.id.substr(0, 8);
      s.tmuxServer = "zunta";
    });
  });
  // A copy of the whole record, so that the last comparison catches a change in any field.
  const Session ours = sessionOf(kS2);
  auto third = import(backup);
  // Sessions found in the store count as updated even when nothing in them changes.
  EXPECT_EQ(third.sessionsUpdated, 2);
  EXPECT_EQ(third.sessionsAdopted, 1);  // Quov's tmux session still runs
  // Before the second import this session was also on server "zunta", but stopped, and it was
  // adopted. Now it is working there and must not be pulled back to Quov's window.
  EXPECT_EQ(sessionOf(kS2), ours);
}

TEST_F(ImporterRun, AFailureInsideRollsEverythingBack) {
  // The trigger refuses the pull request, while the projects, sessions and costs of the same
  // backup are all valid. Their tables can only end up empty if the whole import is one
  // transaction.
  sql("CREATE TRIGGER recusa BEFORE INSERT ON pullRequest BEGIN SELECT RAISE(ABORT, 'recusado'); END");
  EXPECT_THROW(import(fullBackup()), std::exception);
  for (const auto& [table, count] : allRows()) EXPECT_EQ(count, 0) << table;
}

// Missing tables are no error. The five fixed lines are printed even when all counts are 0, while
// those for skipped, out-of-range and cut values stay away.
TEST_F(ImporterRun, NothingToImport) {
  auto report = import({{"tables", json::object()}});
  EXPECT_EQ(report.description(), "backup: " + (folder_ / "backup.json").string() +
                                      "\nprojetos: 0 novos, 0 atualizados"
                                      "\nsessões: 0 novas, 0 atualizadas, 0 rodando agora (adotadas)"
                                      "\ncusto: 0 registros novos\nPRs: 0");
}

}  // namespace
}  // namespace zunta::store::testing
