#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include "foundation/text.h"
#include "foundation/time_text.h"
#include "support/support.h"

namespace zunta::testing {
namespace {

// A new user's first steps: a repository with one commit, an isolated configuration and state,
// and a stand-in for the in-pane program that stays alive like the supervisor does.
class NewLsAttach : public ::testing::Test {
 protected:
  NewLsAttach() : repo(sandbox.root() / "loja") {
    auto standIn = sandbox.root() / "zunta-standin";
    writeText(standIn, "#!/bin/sh\nexec sleep 600\n", true);
    sandbox.set("ZUNTA_CLI", standIn.string());
  }

  foundation::Shell::Result zunta(const std::vector<std::string>& args, const fs::path& cwd) {
    RunOptions options;
    options.cwd = cwd.string();
    return sandbox.run(args, options);
  }
  bool hasTmuxSession(const std::string& name) {
    return foundation::Shell::run("/usr/bin/env", {"tmux", "-L", "zunta", "has-session", "-t", "=" + name},
                                  {.env = {{"TMUX_TMPDIR", sandbox.tmuxDir().string()}}, .unset = {"TMUX"}})
        .ok();
  }
  void killTmuxSession(const std::string& name) {
    foundation::Shell::run("/usr/bin/env", {"tmux", "-L", "zunta", "kill-session", "-t", "=" + name},
                           {.env = {{"TMUX_TMPDIR", sandbox.tmuxDir().string()}}, .unset = {"TMUX"}});
  }

  ZuntaSandbox sandbox;
  GitRepository repo;
};

// Each run of git or tmux is a whole process: `new` asks git once for what one run can answer and
// hands tmux the new session's options in the same run.
TEST_F(NewLsAttach, NewRunsGitAndTmuxNoMoreThanItsWorkNeeds) {
  const auto tools = sandbox.root() / "counted tools";
  // Each logs its command word: git's first argument, tmux's after "-L zunta".
  for (const auto& [tool, word] : {std::pair{"git", "$1"}, std::pair{"tmux", "$3"}}) {
    writeText(tools / tool,
              std::string("#!/bin/sh\necho \"") + word + "\" >> \"${0%/*}/" + tool +
                  ".log\"\nexec /usr/bin/" + tool + " \"$@\"\n",
              true);
  }
  sandbox.set("PATH", tools.string() + ":" + foundation::processEnvironment()["PATH"]);
  auto created = zunta({"new", "--agent", "shell", "tarefa"}, repo.path());
  ASSERT_EQ(created.status, 0) << created.err;
  // the project's root with its HEAD, the worktree with its new branch, the ignored files to copy
  EXPECT_EQ(foundation::splitLines(readText(tools / "git.log")),
            (std::vector<std::string>{"rev-parse", "worktree", "ls-files"}));
  // the session with its options: a session made a moment ago has no tmux session to look for
  EXPECT_EQ(foundation::splitLines(readText(tools / "tmux.log")), std::vector<std::string>{"new-session"});
}

TEST_F(NewLsAttach, NewStartsASessionThatLsListsUntilItsTmuxSessionGoes) {
  auto created = zunta({"new", "--agent", "shell", "corrigir o login"}, repo.path());
  ASSERT_EQ(created.status, 0) << created.err;
  auto out = foundation::splitLines(created.out);
  ASSERT_EQ(out.size(), 2u) << created.out;
  const std::string shortId = out[0].substr(0, 8);
  EXPECT_EQ(out[0], shortId + "  Corrigir o login");
  const fs::path worktree =
      sandbox.root() / ".zunta-worktrees" / "loja" / ("corrigir-login-" + shortId.substr(0, 4));
  EXPECT_EQ(out[1], "  iniciando · shell · " + worktree.string());

  EXPECT_TRUE(hasTmuxSession("zunta_" + shortId));
  EXPECT_TRUE(fs::exists(worktree / "README.md"));
  auto branch = foundation::Shell::run(gitExecutable(), {"-C", worktree.string(), "branch", "--show-current"},
                                       {.env = gitEnvironment()});
  EXPECT_EQ(branch.trimmed(), "zunta/corrigir-login-" + shortId.substr(0, 4));
  const std::string id = sandbox.sql("SELECT id FROM session");
  EXPECT_EQ(id.substr(0, 8), shortId);
  EXPECT_EQ(sandbox.sql("SELECT kind || ':' || status FROM event WHERE sessionId = ?", id),
            "created:starting");

  auto listed = zunta({"ls"}, repo.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto rows = foundation::splitLines(listed.out);
  ASSERT_EQ(rows.size(), 2u) << listed.out;
  EXPECT_EQ(rows[0], "ID        ESTADO     HÁ  PROJETO  AGENTE  NOME");
  EXPECT_EQ(rows[1].substr(0, 21), shortId + "  iniciando  ");
  EXPECT_NE(rows[1].find("  loja     shell   Corrigir o login"), std::string::npos) << rows[1];

  auto json = zunta({"ls", "--json"}, repo.path());
  ASSERT_EQ(json.status, 0) << json.err;
  auto array = nlohmann::json::parse(json.out);
  ASSERT_TRUE(array.is_array());
  ASSERT_EQ(array.size(), 1u);
  EXPECT_EQ(array[0]["id"], id);
  EXPECT_EQ(array[0]["status"], "starting");

  // The tmux session goes away outside zunta; the start is long past.
  killTmuxSession("zunta_" + shortId);
  sandbox.sql("UPDATE session SET statusChangedAt = '2020-01-01 00:00:00.000'");
  auto after = zunta({"ls"}, repo.path());
  EXPECT_EQ(after.out, "Nenhuma sessão ativa. Crie com: zunta new \"tarefa\"  (ou veja todas com -a)\n");
  auto all = zunta({"ls", "-a"}, repo.path());
  ASSERT_EQ(foundation::splitLines(all.out).size(), 2u) << all.out;
  EXPECT_EQ(foundation::splitLines(all.out)[1].substr(0, 16), shortId + "  parado");
  EXPECT_EQ(sandbox.sql("SELECT statusDetail FROM session"), "sessão tmux não existe mais");

  auto attach = zunta({"attach", shortId}, repo.path());
  EXPECT_EQ(attach.status, 64);
  EXPECT_EQ(attach.err, "Error: A sessão não está rodando. Retome com: zunta resume " + shortId +
                            "\nUsage: zunta <subcommand>\n  See 'zunta --help' for more information.\n");
}

TEST_F(NewLsAttach, ProjectFolderWithoutWorktree) {
  // From a subfolder: the project is the repository's folder.
  fs::create_directories(repo.path() / "sub");
  auto inRepo = zunta({"new", "--agent", "shell", "--no-worktree", "rodar aqui"}, repo.path() / "sub");
  ASSERT_EQ(inRepo.status, 0) << inRepo.err;
  EXPECT_EQ(foundation::splitLines(inRepo.out).at(1), "  iniciando · shell · " + repo.path().string());
  EXPECT_FALSE(fs::exists(sandbox.root() / ".zunta-worktrees"));

  fs::path plain = sandbox.folder().mkdir("solta");
  auto outside = zunta({"new", "--agent", "shell", "fora de um repositório"}, plain);
  ASSERT_EQ(outside.status, 0) << outside.err;
  EXPECT_EQ(foundation::splitLines(outside.out).at(1), "  iniciando · shell · " + plain.string());
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM project"), "2");
  EXPECT_EQ(sandbox.sql("SELECT name FROM project WHERE path = ?", plain.string()), "solta");

  auto filtered = zunta({"ls", "--project", "solta"}, repo.path());
  ASSERT_EQ(foundation::splitLines(filtered.out).size(), 2u) << filtered.out;
  EXPECT_NE(foundation::splitLines(filtered.out)[1].find("Fora de um repositório"), std::string::npos);
  auto unknown = zunta({"ls", "--project", "nada"}, repo.path());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: Não encontrado: projeto nada\n");
}

// With files of the user's the configuration is read first: its warnings come before a store that
// cannot be opened says so. Without them it is read only when needed, and its errors still come.
TEST_F(NewLsAttach, TheUsersConfigurationWarnsFirst) {
  writeText(sandbox.configDir() / "agents.toml", "[agents.x]\nname = 'Sem comando'\n");
  fs::remove_all(sandbox.stateDir());
  writeText(sandbox.stateDir(), "não é uma pasta\n");
  auto listed = zunta({"ls"}, repo.path());
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err.rfind(
                "aviso: [agents.x] [agents.x] precisa do campo \"cmd\" (entrada ignorada)\nError: ", 0),
            0u)
      << listed.err;
}

TEST_F(NewLsAttach, ErrorsAndEmptyListings) {
  auto empty = zunta({"ls", "--json"}, repo.path());
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");
  EXPECT_EQ(zunta({"ls", "-a"}, repo.path()).out, "Nenhuma sessão.\n");

  auto unknownAgent = zunta({"new", "--agent", "nada", "x"}, repo.path());
  EXPECT_EQ(unknownAgent.status, 1);
  EXPECT_EQ(unknownAgent.err, "Error: Agente desconhecido: nada\n");

  auto unknown = zunta({"attach", "nada"}, repo.path());
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: Não encontrado: sessão nada\n");

  auto queued = zunta({"new", "--agent", "shell", "primeira"}, repo.path());
  ASSERT_EQ(queued.status, 0) << queued.err;
  const std::string parent = queued.out.substr(0, 8);
  auto child = zunta({"new", "--agent", "shell", "--depends-on", parent.substr(0, 5), "--attach", "depois"},
                     repo.path());
  EXPECT_EQ(child.status, 64);
  auto out = foundation::splitLines(child.out);
  ASSERT_EQ(out.size(), 3u) << child.out;
  EXPECT_EQ(out[1].substr(0, 12), "  na fila ·");
  EXPECT_EQ(out[2], "  na fila: inicia quando " + parent + " terminar");
}

TEST_F(NewLsAttach, LsPutsTheMostUrgentFirst) {
  using std::chrono::hours;
  using std::chrono::seconds;
  const auto now = std::chrono::system_clock::now();
  const std::string longDetail = "Permitir que o agente rode os testes de integração agora mesmo?";
  struct Row {
    std::string status;
    std::optional<std::string> detail;
    std::chrono::system_clock::time_point changed;
    std::string age;
  };
  // In creation order; the listing must come out waiting (newer first), error, working.
  const std::vector<Row> made{
      {"working", std::string("compilando"), now - seconds(150), "2min"},
      {"waiting", std::nullopt, now - hours(3) - seconds(30), "3h"},
      {"error", std::string("falhou"), now - hours(24 * 10), "10d"},
      {"waiting", longDetail, now - seconds(20 * 60 + 5), "20min"},
  };
  std::vector<std::string> ids;
  for (size_t i = 0; i < made.size(); ++i) {
    auto r = zunta({"new", "--agent", "shell", "--no-worktree", "--name", "s" + std::to_string(i), "x"},
                   repo.path());
    ASSERT_EQ(r.status, 0) << r.err;
    ids.push_back(r.out.substr(0, 8));
    const std::string full = sandbox.sql("SELECT id FROM session WHERE name = ?", "s" + std::to_string(i));
    sandbox.sql("UPDATE session SET status = '" + made[i].status + "' WHERE id = ?", full);
    sandbox.sql("UPDATE session SET statusChangedAt = '" + foundation::databaseTime(made[i].changed) +
                    "' WHERE id = ?",
                full);
    if (made[i].detail) {
      sqlite3* db = nullptr;
      sqlite3_open((sandbox.stateDir() / "zunta.sqlite").c_str(), &db);
      sqlite3_busy_timeout(db, 5000);
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "UPDATE session SET statusDetail = ? WHERE id = ?", -1, &st, nullptr);
      sqlite3_bind_text(st, 1, made[i].detail->c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, full.c_str(), -1, SQLITE_TRANSIENT);
      EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
      sqlite3_finalize(st);
      sqlite3_close(db);
    }
  }
  auto listed = zunta({"ls"}, repo.path());
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto rows = foundation::splitLines(listed.out);
  ASSERT_EQ(rows.size(), 5u) << listed.out;
  const std::vector<size_t> order{3, 1, 2, 0};
  for (size_t k = 0; k < order.size(); ++k) {
    const std::string& row = rows[k + 1];
    EXPECT_EQ(row.substr(0, 8), ids[order[k]]) << listed.out;
    EXPECT_NE(row.find("  " + made[order[k]].age + " "), std::string::npos) << row;
  }
  // Only a waiting session shows its detail, cut to 50 characters.
  EXPECT_EQ(rows[1].substr(rows[1].find("s3")), "s3  ← Permitir que o agente rode os testes de integração");
  EXPECT_EQ(rows[4].substr(rows[4].find("s0")), "s0");
}

}  // namespace
}  // namespace zunta::testing
