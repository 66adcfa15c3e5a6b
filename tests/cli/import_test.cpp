// `zunta import quov` as a user moving over from Quov runs it: a backup of the tests' own, a dry run
// first, then the import, again, and a session still running on the user's default tmux server.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/repository_sandbox.h"
#include "foundation/text.h"
#include "support/encodings.h"

namespace zunta::testing {
namespace {

using nlohmann::json;

// Ids of the two sessions that get imported. The first is the one a test later starts in tmux as
// "quov-" plus this id. The rows of both are looked up by quovId, not by zunta's own id.
constexpr const char* kLive = "11111111-aaaa-4000-8000-000000000001";
constexpr const char* kOld = "22222222-bbbb-4000-8000-000000000002";

// Holds one small backup and the expected report for it. A test writes the backup to a file, runs
// the import on it, then compares stdout with report() and the tables with counts(). The numbers
// in the tests follow from the rows in backup(), so a row added there changes the expected text
// and counts in several tests.
class ImportQuov : public RepositorySandbox {
 protected:
  ImportQuov() {
    sandbox.set("GIT_CONFIG_GLOBAL", "/dev/null");
    // A real linked worktree on its own branch, so the folder that the first session names exists
    // on disk.
    worktree = (sandbox.root() / "loja-caixa").string();
    repo.git({"worktree", "add", "-q", "-b", "caixa", worktree});
  }
  // The session started on this server sleeps for 600 seconds and would outlive its test. The kill
  // runs before the base class is destroyed, while the sandbox can still be used; where no server
  // was started its failure is ignored.
  ~ImportQuov() override { userTmux({"kill-server"}); }

  // tmux on the user's default server of the sandbox
  foundation::Shell::Result userTmux(const std::vector<std::string>& args) {
    return sandbox.tmux(args, "default");
  }

  // The project path ends in a slash, the second session has a goal but no name or status, and the
  // third names a project that is not listed and has no folder, so it is the one ignored. In these
  // nested braces a list made only of pairs that start with a string becomes an object, and other
  // lists become arrays.
  json backup() const {
    return {{"tables",
             {{"projects", {{{"id", "p1"}, {"path", repo.path().string() + "/"}, {"name", "Loja"}}}},
              {"sessions",
               {{{"id", kLive},
                 {"project_id", "p1"},
                 {"worktree_path", worktree},
                 {"name", "caixa"},
                 {"status", "waiting"}},
                {{"id", kOld},
                 {"project_id", "p1"},
                 {"worktree_path", repo.path().string()},
                 {"goal", "relatório"}},
                {{"id", "sem-projeto"}, {"project_id", "?"}}}},
              {"cost_records",
               {{{"id", 1}, {"session_id", kLive}, {"output_tokens", 10}, {"cost_usd", 0.25}},
                {{"id", 2}, {"message_id", "m2"}, {"session_id", kOld}}}},
              {"session_pr_outcomes",
               {{{"id", 9}, {"session_id", kOld}, {"pr_number", 3}, {"state", "merged"}}}}}}};
  }
  // Answers the path as text, since the same string goes to --backup and must come back in the
  // report's first line.
  std::string write(const std::string& name, const json& document, Encoding encoding = Encoding::utf8) {
    auto file = sandbox.root() / name;
    writeText(file, encoded(document.dump(), encoding));
    return file.string();
  }
  // Row counts in the order project/session/event/usage/pullRequest: "1/2/2/2/1" is one project,
  // two sessions, two events, two cost rows and one pull request.
  std::string counts() {
    return sandbox.sql(
        "SELECT (SELECT count(*) FROM project) || '/' || (SELECT count(*) FROM session) || '/' || "
        "(SELECT count(*) FROM event) || '/' || (SELECT count(*) FROM usage) || '/' || "
        "(SELECT count(*) FROM pullRequest)");
  }
  // The whole expected stdout of an import. The last line is fixed because the backup's third
  // session is skipped in each run; its id "sem-projeto" is shown by its first eight characters,
  // "sem-proj".
  static std::string report(const std::string& file, const std::string& projects, const std::string& sessions,
                            const std::string& cost, const std::string& prs) {
    return "backup: " + file + "\nprojetos: " + projects + "\nsessões: " + sessions + "\ncusto: " + cost +
           "\nPRs: " + prs + "\nignorados: 1 (sessão sem-proj sem projeto nem pasta)\n";
  }

  std::string worktree;
};

TEST_F(ImportQuov, DryRunThenImportThenAgainWithALiveSessionAdopted) {
  // The rounds can share one file name and one database, because a dry run leaves the tables
  // empty.
  for (auto encoding : {Encoding::utf8, Encoding::utf16leMarked, Encoding::utf16be}) {
    SCOPED_TRACE(static_cast<int>(encoding));
    const std::string file = write("backup.json", backup(), encoding);
    auto dry = sandbox.run({"import", "quov", "--backup", file, "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out,
              report(file, "1 novos, 0 atualizados", "2 novas, 0 atualizadas, 0 rodando agora (adotadas)",
                     "2 registros novos", "1") +
                  "(simulação: nada foi gravado)\n");
    EXPECT_EQ(counts(), "0/0/0/0/0");
  }

  const std::string file = write("backup.json", backup());
  auto first = sandbox.run({"import", "quov", "--backup", file});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            report(file, "1 novos, 0 atualizados", "2 novas, 0 atualizadas, 0 rodando agora (adotadas)",
                   "2 registros novos", "1"));
  EXPECT_EQ(counts(), "1/2/2/2/1");
  // The backup says "waiting", but no tmux session of that id runs yet, so it is stored as stopped
  // and on zunta's own server.
  EXPECT_EQ(sandbox.sql("SELECT status || ' ' || tmuxServer FROM session WHERE quovId = ?", kLive),
            "stopped zunta");

  // Quov's session is running now on the user's own tmux: the next import adopts it
  ASSERT_TRUE(userTmux({"new-session", "-d", "-s", std::string("quov-") + kLive, "sleep 600"}).ok());
  auto again = sandbox.run({"import", "quov", "--backup", file});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            report(file, "0 novos, 1 atualizados", "0 novas, 2 atualizadas, 1 rodando agora (adotadas)",
                   "0 registros novos", "1"));
  // The same totals as after the first run: the rows were matched and updated, and no second event
  // was added for either session.
  EXPECT_EQ(counts(), "1/2/2/2/1");
  EXPECT_EQ(sandbox.sql("SELECT status || ' ' || tmuxName || ' ' || tmuxServer FROM session WHERE quovId = ?",
                        kLive),
            std::string("idle quov-") + kLive + " default");

  // ls finds it running where it is, and does not mark it stopped
  auto ls = sandbox.run({"ls"});
  ASSERT_EQ(ls.status, 0) << ls.err;
  EXPECT_NE(ls.out.find("ocioso"), std::string::npos) << ls.out;
  EXPECT_NE(ls.out.find("caixa"), std::string::npos) << ls.out;
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE quovId = ?", kLive), "idle");
}

TEST_F(ImportQuov, SessionsOnlyLeavesCostsAndPullRequestsOut) {
  const std::string file = write("backup.json", backup());
  auto result = sandbox.run({"import", "quov", "--backup", file, "--so-sessoes"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            report(file, "1 novos, 0 atualizados", "2 novas, 0 atualizadas, 0 rodando agora (adotadas)",
                   "0 registros novos", "0"));
  // Sessions still bring their project and their two events; just the last two tables stay empty.
  EXPECT_EQ(counts(), "1/2/2/0/0");
}

// Far dates are left out rather than stored as others, a huge default agent is cut, and the count of
// what was left out names only values of rows the import writes: none on a second run, none of the
// cost rows with --so-sessoes.
TEST_F(ImportQuov, FarDatesAndLongNamesAreLeftOutAndCountedOnceWhereWritten) {
  json document = backup();
  document["tables"]["projects"][0]["default_agent"] = std::string(3000, 'a');
  // Four values are out of reach: the three turn_ts and the one created_at. The third date lies
  // just past what a signed 64-bit count of nanoseconds since 1970 can hold, which ends on
  // 2262-04-11.
  document["tables"]["cost_records"] = {
      {{"id", 1}, {"cost_usd", 1.0}, {"turn_ts", "9999-12-31T00:00:00Z"}},
      {{"id", 2}, {"cost_usd", 1.0}, {"turn_ts", "1000-01-01T00:00:00Z"}},
      {{"id", 3}, {"cost_usd", 1.0}, {"turn_ts", "2262-04-12T00:00:00Z"}, {"created_at", "@grande"}}};
  // 1e400 is too large for a double, so the json object cannot hold it as a number. A marker
  // string is dumped instead and its 9 characters, quotes included, are replaced in the text.
  std::string text = document.dump();
  text.replace(text.find("\"@grande\""), 9, "1e400");
  const std::string file = (sandbox.root() / "longe.json").string();
  writeText(file, text);
  // Starts with a line feed so that, joined to the count of 4 below, it also proves that the
  // number ends its line and that this line comes next.
  const std::string cut = "\ntextos cortados no tamanho do campo: 1\n";

  // A dry run, so the import after it still finds an empty database and counts its rows as new.
  auto sessionsOnly = sandbox.run({"import", "quov", "--backup", file, "--so-sessoes", "--dry-run"});
  ASSERT_EQ(sessionsOnly.status, 0) << sessionsOnly.err;
  EXPECT_EQ(sessionsOnly.out.find("fora do alcance"), std::string::npos) << sessionsOnly.out;
  EXPECT_NE(sessionsOnly.out.find(cut), std::string::npos) << sessionsOnly.out;

  auto first = sandbox.run({"import", "quov", "--backup", file});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find("\ncusto: 3 registros novos\n"), std::string::npos) << first.out;
  EXPECT_NE(first.out.find("\nvalores fora do alcance, deixados de fora: 4" + cut), std::string::npos)
      << first.out;
  // The three cost rows are stored in spite of their dates, but none under a year outside 2020 to
  // 2200.
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM usage WHERE substr(at, 1, 4) NOT BETWEEN '2020' AND '2200'"),
            "0");
  EXPECT_EQ(sandbox.sql("SELECT length(defaultAgent) FROM project"), "200");

  auto again = sandbox.run({"import", "quov", "--backup", file});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("\ncusto: 0 registros novos\n"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("fora do alcance"), std::string::npos) << again.out;
  EXPECT_EQ(again.out.find("cortados"), std::string::npos) << again.out;

  // the report of the far years holds none of that cost
  auto report = sandbox.run({"report", "--from", "1816-01-01", "--to", "1816-12-31"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_NE(report.out.find("custo estimado: US$ 0.00\n"), std::string::npos) << report.out;
}

TEST_F(ImportQuov, WithoutBackupTheNewestOfQuovsFolderIsTaken) {
  const fs::path folder = sandbox.home() / "Library/Application Support/Quov/quov-external/backups";
  // Three states in turn, each building on the last: no folder, an empty folder, then two backups.
  // The first two fail with different messages.
  auto missing = sandbox.run({"import", "quov"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "Error: Não encontrado: pasta de backups do Quov em " + folder.string() +
                             " (indique o arquivo com --backup <arquivo>)\n");

  fs::create_directories(folder);
  auto empty = sandbox.run({"import", "quov"});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "Error: Não encontrado: backup do Quov em " + folder.string() + "\n");

  writeText(folder / "velho.json", json{{"tables", json::object()}}.dump());
  // Set an hour back because two files written one after the other could carry nearly the same
  // time.
  fs::last_write_time(folder / "velho.json", fs::file_time_type::clock::now() - std::chrono::hours(1));
  writeText(folder / "novo.json", encoded(backup().dump(), Encoding::utf16le));
  auto result = sandbox.run({"import", "quov", "--dry-run"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The first line of the report names the file that was chosen, so a dry run is enough here.
  EXPECT_EQ(foundation::splitLines(result.out).front(), "backup: " + (folder / "novo.json").string());
}

TEST_F(ImportQuov, BadBackupsAreRefusedAndWriteNothing) {
  struct Case {
    std::string name;
    std::string text;
    std::string error;  // start of stderr
  };
  // Valid JSON of the wrong shape, JSON cut off in the middle, and a file that does not exist.
  // Only the start of the message is compared, as the rest of the last two comes from the
  // libraries.
  const Case cases[] = {
      {"lista.json", "[1, 2]", "Error: Formato de backup desconhecido: lista.json\n"},
      {"quebrado.json", "{\"tables\": ", "Error: [json.exception.parse_error"},
      {"nao-existe.json", "", "Error: filesystem error: cannot open: No such file or directory"},
  };
  for (const auto& c : cases) {
    auto file = sandbox.root() / c.name;
    // An empty text stands for "do not create the file".
    if (!c.text.empty()) writeText(file, c.text);
    auto result = sandbox.run({"import", "quov", "--backup", file.string()});
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err.substr(0, c.error.size()), c.error) << result.err;
  }
  // One check after the loop is enough, since rows written by any of the cases would still be
  // there.
  EXPECT_EQ(counts(), "0/0/0/0/0");
}

TEST_F(ImportQuov, TheGroupAloneShowsItsHelp) {
  auto result = sandbox.run({"import"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Importa dados de outras ferramentas."), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("quov"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace zunta::testing
