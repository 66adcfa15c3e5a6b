#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/repository_sandbox.h"
#include "foundation/text.h"
#include "foundation/time_text.h"

namespace zunta::testing {
namespace {

// A new user's first steps: a repository with one commit, an isolated configuration and state,
// and a stand-in for the in-pane program that stays alive like the supervisor does.
class NewLsAttach : public RepositorySandbox {
 protected:
  NewLsAttach() { sandbox.set("ZUNTA_CLI", writePaneStandIn(sandbox.root() / "zunta-standin").string()); }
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
  auto created = zunta({"new", "--agent", "shell", "tarefa"});
  ASSERT_EQ(created.status, 0) << created.err;
  // the project's root with its HEAD, the worktree with its new branch, the ignored files to copy
  EXPECT_EQ(foundation::splitLines(readText(tools / "git.log")),
            (std::vector<std::string>{"rev-parse", "worktree", "ls-files"}));
  // the session with its options: a session made a moment ago has no tmux session to look for
  EXPECT_EQ(foundation::splitLines(readText(tools / "tmux.log")), std::vector<std::string>{"new-session"});
}

// A listing asks the running server once, and shows what that answer stopped.
TEST_F(NewLsAttach, LsAsksTmuxOnceAndListsWhatTheAnswerLeft) {
  for (const char* task : {"primeira", "segunda"})
    ASSERT_EQ(zunta({"new", "--agent", "shell", task}).status, 0);
  const auto tools = sandbox.root() / "counted tools";
  writeText(tools / "tmux", "#!/bin/sh\necho \"$3\" >> \"${0%/*}/tmux.log\"\nexec /usr/bin/tmux \"$@\"\n",
            true);
  sandbox.set("PATH", tools.string() + ":" + foundation::processEnvironment()["PATH"]);
  const std::string gone = sandbox.sql("SELECT tmuxName FROM session WHERE name = 'Segunda'");
  sandbox.tmux({"kill-session", "-t", "=" + gone});
  sandbox.sql("UPDATE session SET statusChangedAt = '2020-01-01 00:00:00.000'");

  auto listed = zunta({"ls"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const auto rows = foundation::splitLines(listed.out);
  ASSERT_EQ(rows.size(), 2u) << listed.out;
  EXPECT_NE(rows[1].find("Primeira"), std::string::npos) << rows[1];
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE name = 'Segunda'"), "stopped");
  EXPECT_EQ(foundation::splitLines(readText(tools / "tmux.log")), std::vector<std::string>{"list-sessions"});

  // With no live session left and no server running, a listing runs no tmux at all.
  sandbox.tmux({"kill-server"});
  // A server on its way out may still answer for a moment.
  ASSERT_TRUE(eventually([&] { return sandbox.tmux({"list-sessions"}).status != 0; }));
  ASSERT_EQ(zunta({"ls"}).status, 0);
  ASSERT_EQ(zunta({"ls", "-a"}).status, 0);
  EXPECT_EQ(foundation::splitLines(readText(tools / "tmux.log")).size(), 2u);
}

TEST_F(NewLsAttach, NewStartsASessionThatLsListsUntilItsTmuxSessionGoes) {
  auto created = zunta({"new", "--agent", "shell", "corrigir o login"});
  ASSERT_EQ(created.status, 0) << created.err;
  auto out = foundation::splitLines(created.out);
  ASSERT_EQ(out.size(), 2u) << created.out;
  const std::string shortId = out[0].substr(0, 8);
  EXPECT_EQ(out[0], shortId + "  Corrigir o login");
  const fs::path worktree =
      sandbox.root() / ".zunta-worktrees" / "loja" / ("corrigir-login-" + shortId.substr(0, 4));
  EXPECT_EQ(out[1], "  iniciando · shell · " + worktree.string());

  EXPECT_TRUE(sandbox.hasTmuxSession("zunta_" + shortId));
  EXPECT_TRUE(fs::exists(worktree / "README.md"));
  auto branch = foundation::Shell::run(zunta::testing::host(), gitExecutable(),
                                       {"-C", worktree.string(), "branch", "--show-current"},
                                       {.env = gitEnvironment()});
  EXPECT_EQ(branch.trimmed(), "zunta/corrigir-login-" + shortId.substr(0, 4));
  const std::string id = sandbox.sql("SELECT id FROM session");
  EXPECT_EQ(id.substr(0, 8), shortId);
  EXPECT_EQ(sandbox.sql("SELECT kind || ':' || status FROM event WHERE sessionId = ?", id),
            "created:starting");

  auto listed = zunta({"ls"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  auto rows = foundation::splitLines(listed.out);
  ASSERT_EQ(rows.size(), 2u) << listed.out;
  EXPECT_EQ(rows[0], "ID        ESTADO     HÁ  PROJETO  AGENTE  NOME");
  EXPECT_EQ(rows[1].substr(0, 21), shortId + "  iniciando  ");
  EXPECT_NE(rows[1].find("  loja     shell   Corrigir o login"), std::string::npos) << rows[1];

  auto json = zunta({"ls", "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  auto array = nlohmann::json::parse(json.out);
  ASSERT_TRUE(array.is_array());
  ASSERT_EQ(array.size(), 1u);
  EXPECT_EQ(array[0]["id"], id);
  EXPECT_EQ(array[0]["status"], "starting");

  // The tmux session goes away outside zunta; the start is long past.
  sandbox.tmux({"kill-session", "-t", "=zunta_" + shortId});
  sandbox.sql("UPDATE session SET statusChangedAt = '2020-01-01 00:00:00.000'");
  auto after = zunta({"ls"});
  EXPECT_EQ(after.out, "Nenhuma sessão ativa. Crie com: zunta new \"tarefa\"  (ou veja todas com -a)\n");
  auto all = zunta({"ls", "-a"});
  ASSERT_EQ(foundation::splitLines(all.out).size(), 2u) << all.out;
  EXPECT_EQ(foundation::splitLines(all.out)[1].substr(0, 16), shortId + "  parado");
  EXPECT_EQ(sandbox.sql("SELECT statusDetail FROM session"), "sessão tmux não existe mais");

  auto attach = zunta({"attach", shortId});
  EXPECT_EQ(attach.status, 64);
  EXPECT_EQ(attach.err, "Error: A sessão não está rodando. Retome com: zunta resume " + shortId +
                            "\nUsage: zunta <subcommand>\n  See 'zunta --help' for more information.\n");
}

// A real tmux client, in a terminal of its own (a pane of another server), attaches to the session on
// the sandbox's server: the session in review is seen, and detaching ends the command with status 0.
TEST_F(NewLsAttach, AttachEntersTheSessionAndEndsWellOnDetach) {
  auto created = zunta({"new", "--agent", "shell", "tarefa"});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string id = sandbox.sql("SELECT id FROM session");
  const std::string name = "=" + tmuxName(id);
  sandbox.sql("UPDATE session SET status = 'review' WHERE id = ?", id);

  TmuxServer terminal;
  const fs::path ended = sandbox.root() / "attach.status";
  std::vector<std::string> command{"new-session", "-d", "-s", "terminal",    "-x",
                                   "120",         "-y", "40", "/usr/bin/env"};
  for (const auto& variable : sandbox.removed()) command.insert(command.end(), {"-u", variable});
  for (const auto& [variable, value] : sandbox.overrides()) command.push_back(variable + "=" + value);
  command.insert(command.end(), {"/bin/sh", "-c", "cd \"$3\" && \"$0\" attach \"$1\"; echo $? > \"$2\"",
                                 ZUNTA_BINARY, id.substr(0, 8), ended.string(), repo.path().string()});
  auto opened = terminal.tmux(command);
  ASSERT_EQ(opened.status, 0) << opened.err;

  EXPECT_TRUE(eventually([&] {
    return !sandbox.tmux({"list-clients", "-t", name}).trimmed().empty();
  })) << terminal.tmux({"capture-pane", "-p", "-t", "=terminal:"}).out;
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE id = ?", id), "idle");
  EXPECT_EQ(readText(ended), "");  // still attached

  auto detached = sandbox.tmux({"detach-client", "-s", name});
  EXPECT_EQ(detached.status, 0) << detached.err;
  EXPECT_TRUE(eventually([&] { return readText(ended) == "0\n"; })) << readText(ended);
  EXPECT_TRUE(sandbox.hasTmuxSession(tmuxName(id)));  // left running
}

TEST_F(NewLsAttach, ProjectFolderWithoutWorktree) {
  // From a subfolder: the project is the repository's folder.
  fs::create_directories(repo.path() / "sub");
  auto inRepo = sandbox.run({"new", "--agent", "shell", "--no-worktree", "rodar aqui"},
                            {.cwd = (repo.path() / "sub").string()});
  ASSERT_EQ(inRepo.status, 0) << inRepo.err;
  EXPECT_EQ(foundation::splitLines(inRepo.out).at(1), "  iniciando · shell · " + repo.path().string());
  EXPECT_FALSE(fs::exists(sandbox.root() / ".zunta-worktrees"));

  fs::path plain = sandbox.folder().mkdir("solta");
  auto outside = sandbox.run({"new", "--agent", "shell", "fora de um repositório"}, {.cwd = plain.string()});
  ASSERT_EQ(outside.status, 0) << outside.err;
  EXPECT_EQ(foundation::splitLines(outside.out).at(1), "  iniciando · shell · " + plain.string());
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM project"), "2");
  EXPECT_EQ(sandbox.sql("SELECT name FROM project WHERE path = ?", plain.string()), "solta");

  auto filtered = zunta({"ls", "--project", "solta"});
  ASSERT_EQ(foundation::splitLines(filtered.out).size(), 2u) << filtered.out;
  EXPECT_NE(foundation::splitLines(filtered.out)[1].find("Fora de um repositório"), std::string::npos);
  auto unknown = zunta({"ls", "--project", "nada"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: Não encontrado: projeto nada\n");
}

// `-m` for an agent that has no model option: the session starts without it, and `new` says so.
TEST_F(NewLsAttach, NewWarnsOfAModelTheAgentCannotTake) {
  auto created = zunta({"new", "--agent", "shell", "-m", "glm-5", "tarefa"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.err, "aviso: o agente shell não tem opção de modelo; o modelo glm-5 não será usado\n");
  EXPECT_EQ(foundation::splitLines(created.out).size(), 2u) << created.out;
  created = zunta({"new", "--agent", "shell", "tarefa"});
  ASSERT_EQ(created.status, 0) << created.err;
  EXPECT_EQ(created.err, "");
}

// With files of the user's the configuration is read first: its warnings come before a store that
// cannot be opened says so. Without them it is read only when needed, and its errors still come.
TEST_F(NewLsAttach, TheUsersConfigurationWarnsFirst) {
  writeText(sandbox.configDir() / "agents.toml", "[agents.x]\nname = 'Sem comando'\n");
  fs::remove_all(sandbox.stateDir());
  writeText(sandbox.stateDir(), "não é uma pasta\n");
  auto listed = zunta({"ls"});
  EXPECT_EQ(listed.status, 1);
  EXPECT_EQ(listed.err.rfind(
                "aviso: [agents.x] [agents.x] precisa do campo \"cmd\" (entrada ignorada)\nError: ", 0),
            0u)
      << listed.err;
}

TEST_F(NewLsAttach, ErrorsAndEmptyListings) {
  auto empty = zunta({"ls", "--json"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "[]\n");
  EXPECT_EQ(zunta({"ls", "-a"}).out, "Nenhuma sessão.\n");

  auto unknownAgent = zunta({"new", "--agent", "nada", "x"});
  EXPECT_EQ(unknownAgent.status, 1);
  EXPECT_EQ(unknownAgent.err, "Error: Agente desconhecido: nada\n");

  auto unknown = zunta({"attach", "nada"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: Não encontrado: sessão nada\n");

  auto queued = zunta({"new", "--agent", "shell", "primeira"});
  ASSERT_EQ(queued.status, 0) << queued.err;
  const std::string parent = queued.out.substr(0, 8);
  auto child = zunta({"new", "--agent", "shell", "--depends-on", parent.substr(0, 5), "--attach", "depois"});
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
    auto r = zunta({"new", "--agent", "shell", "--no-worktree", "--name", "s" + std::to_string(i), "x"});
    ASSERT_EQ(r.status, 0) << r.err;
    ids.push_back(r.out.substr(0, 8));
    const std::string full = sandbox.sql("SELECT id FROM session WHERE name = ?", "s" + std::to_string(i));
    sandbox.sql("UPDATE session SET status = '" + made[i].status + "' WHERE id = ?", full);
    sandbox.sql("UPDATE session SET statusChangedAt = '" + foundation::databaseTime(made[i].changed) +
                    "' WHERE id = ?",
                full);
    if (made[i].detail) {
      sandbox.sql("UPDATE session SET statusDetail = ? WHERE id = ?", {*made[i].detail, full});
    }
  }
  auto listed = zunta({"ls"});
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
