// The in-pane program end to end: `zunta new` starts `zunta run` in a private tmux server, which runs
// the fake agent, records how it ended and leaves a login shell in the worktree.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/repository_sandbox.h"
#include "foundation/hook_presets.h"
#include "foundation/platform.h"
#include "support/notification_recorder.h"
#include "support/private_bus.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

class RunInPane : public RepositorySandbox {
 protected:
  RunInPane() {
    record = sandbox.root() / "agent.record";
    bin = sandbox.root() / "bin";
    fs::create_directories(bin);
    const char* path = std::getenv("PATH");
    sandbox.set("PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin"));
  }

  // The fake agent as catalog entry `id`, acting out `steps` (and `resumeSteps` when resumed).
  void declareAgent(const std::string& steps, const std::string& resumeSteps = "",
                    const std::string& status = "none", const std::string& program = fakeAgent(),
                    const std::string& id = "fake") {
    std::string toml = "[agents." + id + "]\nname = \"Fake\"\ncmd = \"" + cmdOf(program) +
                       "\"\nprompt = [\"{prompt}\"]\nassign_id = [\"--session-id\", \"{new_id}\"]\n"
                       "resume = [\"--resume\", \"{native_id}\"]\nstatus = \"" +
                       status +
                       "\"\nresume_missing = 'No conversation found with session ID'\n"
                       "env = { FAKE_AGENT_STEPS = \"" +
                       tomlEscaped(steps) + "\", FAKE_AGENT_RESUME_STEPS = \"" + tomlEscaped(resumeSteps) +
                       "\", FAKE_AGENT_RECORD = \"" + record.string() + "\" }\n";
    writeText(sandbox.configDir() / "agents.toml", toml);
  }

  // Creates a session with the fake agent; answers its full id.
  std::string start(const std::vector<std::string>& extra = {}, const Environment& env = {}) {
    std::vector<std::string> args{"new", "--agent", "fake"};
    args.insert(args.end(), extra.begin(), extra.end());
    auto created = zunta(args, env);
    EXPECT_EQ(created.status, 0) << created.err;
    return sandbox.sql("SELECT id FROM session WHERE id LIKE ?", created.out.substr(0, 8) + "%");
  }

  std::string status(const std::string& id) {
    return sandbox.sql("SELECT status FROM session WHERE id = ?", id);
  }
  // Waits until the session's exit is recorded; answers "status|detail|exit code".
  std::string waitForEnd(const std::string& id) {
    eventually([&] {
      auto now = status(id);
      return now == "exited" || now == "error";
    });
    return sandbox.sql(
        "SELECT status || '|' || IFNULL(statusDetail, '') || '|' || IFNULL(exitCode, '') FROM session "
        "WHERE id = ?",
        id);
  }

  std::string capture(const std::string& id) {
    return sandbox.tmux({"capture-pane", "-p", "-J", "-t", "=" + tmuxName(id) + ":", "-S", "-60"}).out;
  }
  pid_t panePid(const std::string& id) {
    return std::stoi(
        sandbox.tmux({"display-message", "-p", "-t", "=" + tmuxName(id) + ":", "#{pane_pid}"}).trimmed());
  }
  // The pane's process once it has become the login shell.
  bool becameShell(pid_t pid) {
    std::error_code error;
    auto exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && exe.filename() != "zunta";
  }
  std::string worktree(const std::string& id) {
    return sandbox.sql("SELECT worktreePath FROM session WHERE id = ?", id);
  }
  // The session's pane anew, its `run` given the prompt file as a handoff start gives it.
  void restartWithPromptFile(const std::string& id, const fs::path& file) {
    sandbox.tmux({"kill-session", "-t", "=" + tmuxName(id)});
    auto result = sandbox.tmux({"new-session", "-d", "-s", tmuxName(id), "-x", "200", "-y", "50", "-c",
                                worktree(id), "-e", "ZUNTA_CONFIG_DIR=" + sandbox.configDir().string(), "-e",
                                "ZUNTA_STATE_DIR=" + sandbox.stateDir().string(), ZUNTA_BINARY, "run", id,
                                "--prompt-file", file.string()});
    ASSERT_EQ(result.status, 0) << result.err;
  }

  fs::path record;
  fs::path bin;
};

TEST_F(RunInPane, ExitCodesAreRecordedAndThePaneKeepsAShell) {
  struct Case {
    std::string steps;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"banner\nexit 0", "exited||0"},
      {"banner\nexit 3", "error|saiu com código 3|3"},
      {"banner\nkill KILL", "error|saiu com código 137|137"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps);
    declareAgent(c.steps);
    const std::string id = start({"corrigir o login"});
    EXPECT_EQ(waitForEnd(id), c.expected);
    const std::string code = c.expected.substr(c.expected.rfind('|') + 1);
    const std::string closing = "[zunta] Fake saiu (código " + code +
                                "). Este terminal continua no worktree. Para retomar: zunta resume " +
                                id.substr(0, 8);
    EXPECT_TRUE(eventually([&] { return capture(id).find(closing) != std::string::npos; }, 30s))
        << capture(id);
    const pid_t pid = panePid(id);
    EXPECT_TRUE(eventually([&] { return becameShell(pid); }, 30s));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), fs::path(worktree(id)));
    EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'exit'", id), "1");
  }
  // The task went by argument: the start was recorded as working.
  EXPECT_NE(readText(record).find("corrigir\\ o\\ login"), std::string::npos) << readText(record);
}

// A user's agent in a folder whose path holds a space (and a quote: the sandbox's own) is declared with
// its path quoted in `cmd`, and starts from that path.
TEST_F(RunInPane, AnAgentUnderAFolderWithASpaceStartsFromItsQuotedPath) {
  const fs::path program = sandbox.root() / "meus agentes" / "fake agent";
  fs::create_directories(program.parent_path());
  fs::copy_file(fakeAgent(), program);
  declareAgent("banner\nexit 0", "", "none", program.string());
  const std::string id = start({"corrigir o login"});
  EXPECT_EQ(waitForEnd(id), "exited||0");
  EXPECT_NE(readText(record).find("corrigir\\ o\\ login"), std::string::npos) << readText(record);
  auto plan = zunta({"plan", "--agent", "fake", "tarefa"});
  EXPECT_EQ(plan.err, "");
  EXPECT_EQ(plan.out.find("comando:\n  " + foundation::HookPresets::shellQuoted(program.string()) + " "), 0u)
      << plan.out;
}

TEST_F(RunInPane, AgentThatCannotStart) {
  // Found on the search path but refused by the system: code 127.
  const fs::path broken = bin / "broken-agent";
  writeText(broken, "#!/nonexistent/interpreter\n", true);
  declareAgent("", "", "none", "broken-agent");
  const std::string id = start({"tarefa"});
  EXPECT_EQ(waitForEnd(id), "error|saiu com código 127|127");
  EXPECT_TRUE(eventually(
      [&] { return capture(id).find("[zunta] falha ao iniciar " + broken.string()) != std::string::npos; },
      30s))
      << capture(id);

  // Not on the search path at all: a failed start, shown and recorded with the message.
  declareAgent("", "", "none", "fake-agent-that-does-not-exist");
  const std::string missing = start({"tarefa"});
  EXPECT_TRUE(eventually([&] { return status(missing) == "error"; }));
  EXPECT_EQ(sandbox.sql("SELECT statusDetail || '|' || IFNULL(exitCode, 'none') FROM session WHERE id = ?",
                        missing),
            "fake-agent-that-does-not-exist não encontrado no PATH.|none");
  EXPECT_EQ(sandbox.sql("SELECT kind FROM event WHERE sessionId = ? ORDER BY id DESC LIMIT 1", missing),
            "start-failed");
  EXPECT_TRUE(eventually(
      [&] {
        return capture(missing).find(
                   "[zunta] erro: fake-agent-that-does-not-exist não encontrado no PATH.") !=
               std::string::npos;
      },
      30s))
      << capture(missing);
}

TEST_F(RunInPane, ResumeOfAVanishedConversationStartsANewOne) {
  // The agent took a turn: a message reached it.
  declareAgent("banner\nread\nexit 0", "say No conversation found with session ID: gone\nexit 1");
  const std::string id = start({"revisar o cache"});
  ASSERT_EQ(zunta({"msg", id.substr(0, 8), "pronto"}).status, 0);
  ASSERT_EQ(waitForEnd(id), "exited||0");
  const std::string first = sandbox.sql("SELECT nativeId FROM session WHERE id = ?", id);
  ASSERT_FALSE(first.empty());

  // The fresh start after the failed resume ends with its own code, and carries no task.
  declareAgent("exit 4", "say No conversation found with session ID: gone\nexit 1");
  auto resumed = zunta({"resume", id.substr(0, 8)});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(eventually([&] {
    return sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'exit'", id) == "2";
  }));
  EXPECT_EQ(waitForEnd(id), "error|saiu com código 4|4");
  EXPECT_EQ(sandbox.sql("SELECT detail FROM event WHERE sessionId = ? AND kind = 'resume-missing'", id),
            "conversa anterior não encontrada; abriu uma nova");
  EXPECT_TRUE(eventually(
      [&] {
        return capture(id).find(
                   "[zunta] a conversa anterior não existe mais no Fake; abrindo uma conversa nova") !=
               std::string::npos;
      },
      30s))
      << capture(id);

  std::vector<std::string> runs;
  std::string text = readText(record);
  for (size_t at = 0; (at = text.find("run: ", at)) != std::string::npos; at += 5)
    runs.push_back(text.substr(at, text.find('\n', at) - at));
  ASSERT_EQ(runs.size(), 3u) << text;
  EXPECT_NE(runs[0].find("revisar\\ o\\ cache"), std::string::npos);
  EXPECT_EQ(runs[1], "run: --resume " + first);
  EXPECT_EQ(runs[2].find("revisar"), std::string::npos) << runs[2];
  EXPECT_NE(runs[2].find("--session-id"), std::string::npos) << runs[2];
  EXPECT_NE(sandbox.sql("SELECT nativeId FROM session WHERE id = ?", id), first);
}

// An agent that ended before its conversation began (the user chose "No, exit" at its folder-trust
// question) never got its task: the new conversation after the failed resume starts with it.
TEST_F(RunInPane, ResumeOfAConversationThatNeverBeganStartsItWithTheTask) {
  declareAgent("say Trust this folder?\nexit 1", "say No conversation found with session ID: gone\nexit 1");
  const std::string id = start({"revisar o cache"});
  ASSERT_EQ(waitForEnd(id), "error|saiu com código 1|1");
  declareAgent("exit 0", "say No conversation found with session ID: gone\nexit 1");
  ASSERT_EQ(zunta({"resume", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(eventually([&] {
    return sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'exit'", id) == "2";
  }));
  EXPECT_EQ(waitForEnd(id), "exited||0");
  EXPECT_EQ(sandbox.sql("SELECT detail FROM event WHERE sessionId = ? AND kind = 'resume-missing'", id),
            "conversa anterior não encontrada; abriu uma nova com a tarefa");
  std::vector<std::string> runs;
  std::string text = readText(record);
  for (size_t at = 0; (at = text.find("run: ", at)) != std::string::npos; at += 5)
    runs.push_back(text.substr(at, text.find('\n', at) - at));
  ASSERT_EQ(runs.size(), 3u) << text;
  EXPECT_NE(runs[2].find("revisar\\ o\\ cache"), std::string::npos) << runs[2];
}

// An agent asks to log in before it takes its task (Amp does): the task typed as keys waits until the
// question is gone and never answers it, nor does a message; the user answers in the terminal.
TEST_F(RunInPane, ATaskTypedAsKeysNeverAnswersTheAgentsQuestion) {
  writeText(sandbox.configDir() / "agents.toml",
            "[agents.fake]\nname = \"Fake\"\ncmd = \"" + cmdOf(fakeAgent()) +
                "\"\nprompt_via = \"keys\"\nstatus = \"output\"\nwaiting = '\\[\\(y\\)es, \\(n\\)o\\]'\n"
                "env = { FAKE_AGENT_STEPS = \"banner\\nask Would you like to log in? [(y)es, "
                "(n)o]:\\nread\\nwait\", "
                "FAKE_AGENT_RECORD = \"" +
                record.string() + "\" }\n");
  const std::string id = start({"corrija o login"});
  ASSERT_TRUE(eventually([&] { return status(id) == "waiting"; }, 30s)) << status(id) << "\n" << capture(id);
  EXPECT_EQ(sandbox.sql("SELECT statusDetail FROM session WHERE id = ?", id), "Would you like to log in?");
  std::this_thread::sleep_for(3s);  // checks and looks go by while the question stands
  EXPECT_EQ(readText(record).find("answered:"), std::string::npos) << readText(record);

  // Nor does a message: the user answers in the agent's terminal.
  const auto refused = zunta({"msg", id.substr(0, 8), "n"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("está esperando uma resposta na tela (\"Would you like to log in?\"); nada foi "
                             "enviado. Responda com zunta attach " +
                             id.substr(0, 8)),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(readText(record).find("answered:"), std::string::npos) << readText(record);
  sandbox.tmux({"send-keys", "-t", "=" + tmuxName(id) + ":", "-l", "n"});
  sandbox.tmux({"send-keys", "-t", "=" + tmuxName(id) + ":", "Enter"});
  EXPECT_TRUE(
      eventually([&] { return readText(record).find("typed: corrija o login\n") != std::string::npos; }, 30s))
      << readText(record) << "\n"
      << capture(id);
  EXPECT_NE(readText(record).find("answered: n\n"), std::string::npos) << readText(record);
  EXPECT_TRUE(eventually([&] {
    return sandbox.sql(
               "SELECT count(*) FROM event WHERE sessionId = ? AND kind = 'agent-start' AND status = "
               "'working'",
               id) == "1";
  }));
}

// A program that reads its terminal line by line never leaves line mode: it gets its task typed and
// a message at once, as soon as it waits for a line.
TEST_F(RunInPane, AnAgentThatReadsLinesGetsItsTaskAndMessages) {
  writeText(sandbox.configDir() / "agents.toml",
            "[agents.fake]\nname = \"Fake\"\ncmd = \"" + cmdOf(fakeAgent()) +
                "\"\nprompt_via = \"keys\"\nstatus = \"silence\"\n"
                "env = { FAKE_AGENT_STEPS = \"lines\\nwait\", FAKE_AGENT_RECORD = \"" +
                record.string() + "\" }\n");
  const std::string id = start({"corrija o login"});
  EXPECT_TRUE(
      eventually([&] { return readText(record).find("typed: corrija o login\n") != std::string::npos; }, 15s))
      << readText(record) << "\n"
      << capture(id);
  EXPECT_TRUE(eventually([&] { return status(id) != "starting"; }, 15s)) << status(id);
  const auto sent = zunta({"msg", id.substr(0, 8), "e os testes"});
  EXPECT_EQ(sent.status, 0) << sent.err;
  EXPECT_TRUE(
      eventually([&] { return readText(record).find("typed: e os testes\n") != std::string::npos; }, 15s))
      << readText(record);
}

// An agent that takes an Enter close behind a quick run of typed keys as a line break of the text, as
// Codex does: a message of any length is submitted, whole and once.
TEST_F(RunInPane, EveryMessageIsSubmittedWholeToAnAgentThatTakesAQuickRunOfKeysForAPaste) {
  writeText(sandbox.configDir() / "agents.toml",
            "[agents.fake]\nname = \"Fake\"\ncmd = \"" + cmdOf(fakeAgent()) +
                "\"\nstatus = \"output\"\nbusy = 'esc to interrupt'\n"
                "env = { FAKE_AGENT_STEPS = \"banner\\nburst 200 1000\", FAKE_AGENT_RECORD = \"" +
                record.string() + "\" }\n");
  const std::string id = start();
  std::string paragraph = "leia com calma:";
  while (paragraph.size() < 260) paragraph += " revise os testes do login";
  const std::vector<std::pair<std::string, std::string>> messages{
      {"diga oi", "diga oi"},
      {std::string(100, 'm'), std::string(100, 'm')},
      {paragraph, paragraph},
      {"primeira linha\nsegunda linha", "primeira linha\\nsegunda linha"},
  };
  std::string expected;
  for (const auto& [text, submitted] : messages) {
    ASSERT_EQ(zunta({"msg", id.substr(0, 8), text}).status, 0);
    expected += "submitted: " + submitted + "\n";
    EXPECT_TRUE(eventually([&] { return readText(record).find(expected) != std::string::npos; }, 10s))
        << text.size() << " caracteres\n"
        << readText(record) << "\n"
        << capture(id);
  }
  std::this_thread::sleep_for(1s);  // no Enter of one message comes late
  const std::string recorded = readText(record);
  EXPECT_EQ(recorded.substr(recorded.find("submitted: ")), expected);
}

// An agent that resumes only by id (OpenCode): with none known, the resume opens a new conversation
// in the worktree, without the task, and the history says so.
TEST_F(RunInPane, ResumeWithoutAConversationIdStartsANewOneAndSaysSo) {
  writeText(sandbox.configDir() / "agents.toml",
            "[agents.fake]\nname = \"Fake\"\ncmd = \"" + cmdOf(fakeAgent()) +
                "\"\nprompt = [\"{prompt}\"]\nresume = [\"--session\", \"{native_id}\"]\nstatus = \"none\"\n"
                "env = { FAKE_AGENT_STEPS = \"exit 0\", FAKE_AGENT_RECORD = \"" +
                record.string() + "\" }\n");
  const std::string id = start({"revisar o cache"});
  ASSERT_EQ(waitForEnd(id), "exited||0");
  auto resumed = zunta({"resume", id.substr(0, 8)});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(
      resumed.err,
      "aviso: o Fake não tem como retomar a conversa anterior desta sessão (o id dela não é conhecido); "
      "uma conversa nova foi aberta no worktree\n");
  EXPECT_TRUE(eventually([&] {
    return sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'exit'", id) == "2";
  }));
  EXPECT_EQ(sandbox.sql("SELECT detail FROM event WHERE sessionId = ? AND kind = 'resume-fresh'", id),
            "sem o id da conversa do Fake; abriu uma nova no worktree");
  std::vector<std::string> runs;
  std::string text = readText(record);
  for (size_t at = 0; (at = text.find("run: ", at)) != std::string::npos; at += 5)
    runs.push_back(text.substr(at, text.find('\n', at) - at));
  ASSERT_EQ(runs.size(), 2u) << text;
  EXPECT_EQ(runs[0], "run: revisar\\ o\\ cache");
  EXPECT_EQ(runs[1], "run: ");
}

// The folder-trust question as Claude Code asks it in a worktree, "No, exit" first: in a repository
// the agent's own configuration trusts, zunta chooses yes; elsewhere the session waits with it.
TEST_F(RunInPane, TheTrustQuestionIsAnsweredYesOnlyInATrustedRepository) {
  writeText(sandbox.configDir() / "agents.toml",
            "[agents.fake]\nname = \"Fake\"\ncmd = \"" + cmdOf(fakeAgent()) +
                "\"\nstatus = \"output\"\ntrust = \"claude\"\n"
                "waiting = '(?i)trust this (?:folder|repository)|do you trust the files'\n"
                "env = { FAKE_AGENT_STEPS = \"trust\\nsay pronto\\nwait\", FAKE_AGENT_RECORD = \"" +
                record.string() + "\" }\n");
  writeText(sandbox.claudeDir() / ".claude.json",
            "{\"projects\":{\"" + repo.path().string() + "\":{\"hasTrustDialogAccepted\":true}}}");
  GitRepository other(sandbox.root() / "outra");
  const std::string trusted = start();
  RunOptions elsewhere;
  elsewhere.cwd = other.path().string();
  auto created = sandbox.run({"new", "--agent", "fake"}, elsewhere);
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string untrusted =
      sandbox.sql("SELECT id FROM session WHERE id LIKE ?", created.out.substr(0, 8) + "%");

  EXPECT_TRUE(eventually([&] { return readText(record).find("trust answered: yes") != std::string::npos; }))
      << readText(record);
  // The answer is recorded once its keys are sent.
  EXPECT_TRUE(eventually([&] {
    return sandbox.sql("SELECT detail FROM event WHERE sessionId = ? AND kind = 'trust-auto'", trusted) ==
           "repositório confiável: " + repo.path().string();
  }));
  EXPECT_TRUE(eventually([&] { return status(untrusted) == "waiting"; })) << capture(untrusted);
  EXPECT_EQ(sandbox.sql("SELECT statusDetail FROM session WHERE id = ?", untrusted),
            "Trust this repository?");
  EXPECT_EQ(readText(record).find("trust answered: no"), std::string::npos);
}

TEST_F(RunInPane, TheLoginShellInheritsNoDatabaseOrPipeDescriptor) {
  // A watched agent: the pane's output goes through the FIFO while the agent runs.
  declareAgent("banner\nbusy 1\nsleep 1\nexit 0", "", "silence");
  const std::string id = start({"tarefa"});
  ASSERT_EQ(waitForEnd(id), "exited||0");
  const pid_t pid = panePid(id);
  ASSERT_TRUE(eventually([&] { return becameShell(pid); }, 30s));
  auto openDescriptors = [&] {
    std::vector<std::string> open;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
      std::error_code error;
      auto target = fs::read_symlink(entry.path(), error).string();
      if (!error) open.push_back(entry.path().filename().string() + " -> " + target);
    }
    return open;
  };
  // The terminal three times, and the shell's own; while it still reads its profile it holds one more.
  std::vector<std::string> open;
  EXPECT_TRUE(eventually([&] { return (open = openDescriptors()).size() <= 4u; }, 30s)) << open.size();
  for (const auto& line : open) {
    EXPECT_EQ(line.find("zunta.sqlite"), std::string::npos) << line;
    EXPECT_EQ(line.find(".fifo"), std::string::npos) << line;
    EXPECT_EQ(line.find("socket:"), std::string::npos) << line;
  }
}

TEST_F(RunInPane, TermWhileAProxyRunsEndsThePaneWith129AndTheProxyGroup) {
  // The catalog's compressor routes Claude Code; both programs are fakes found on the search path.
  fs::copy_file(fakeProxy(), bin / "headroom");
  const fs::path pids = sandbox.root() / "proxy.pids";
  sandbox.set("FAKE_PROXY_PIDS", pids.string());
  writeText(sandbox.configDir() / "agents.toml", "[agents.claude]\ncmd = \"" + cmdOf(fakeAgent()) +
                                                     "\"\nenv = { FAKE_AGENT_STEPS = \"banner\\nrecord "
                                                     "ANTHROPIC_BASE_URL\\nwait\", FAKE_AGENT_RECORD = \"" +
                                                     record.string() + "\" }\n");
  auto created = zunta({"new", "--agent", "claude", "--compressor", "headroom", "tarefa"});
  ASSERT_EQ(created.status, 0) << created.err;
  const std::string id = sandbox.sql("SELECT id FROM session");
  ASSERT_TRUE(eventually([&] {
    return sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'agent-start'", id) == "1";
  })) << capture(id);
  const std::string screen = capture(id);
  const std::string announced = "[zunta] compressão: iniciando Headroom na porta ";
  const auto at = screen.find(announced);
  ASSERT_NE(at, std::string::npos) << screen;
  const std::string port = std::to_string(std::stoi(screen.substr(at + announced.size())));
  // The agent talks to the proxy on that port.
  EXPECT_TRUE(eventually(
      [&] {
        return readText(record).find("ANTHROPIC_BASE_URL=http://127.0.0.1:" + port + "\n") !=
               std::string::npos;
      },
      30s))
      << readText(record);
  std::vector<pid_t> proxy;
  for (const auto& line : {0, 1}) {
    std::string text = readText(pids);
    std::size_t at = 0;
    for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
    proxy.push_back(std::stoi(text.substr(at)));
  }
  ASSERT_TRUE(fs::exists(sandbox.stateDir() / "run" / (id + ".proxy.log")));

  sandbox.tmux({"set-option", "-t", "=" + tmuxName(id) + ":", "remain-on-exit", "on"});
  ASSERT_EQ(::kill(panePid(id), SIGTERM), 0);
  auto dead = [&] {
    std::string state = sandbox
                            .tmux({"display-message", "-p", "-t", "=" + tmuxName(id) + ":",
                                   "#{pane_dead}:#{pane_dead_status}"})
                            .trimmed();
    // Debian's tmux lends SIGCHLD to libutempter while it removes a closed pane's record; a pane process
    // that exits in that moment stays unreaped until the server hears of another child. Remind it.
    if (state == "1:")
      ::kill(std::stoi(sandbox.tmux({"display-message", "-p", "#{pid}"}).trimmed()), SIGCHLD);
    return state;
  };
  EXPECT_TRUE(eventually([&] { return dead() == "1:129"; }, 30s)) << dead();
  EXPECT_TRUE(eventually([&] { return processGone(proxy[0]) && processGone(proxy[1]); }, 30s));
  // No exit was recorded: the pane closed under the supervisor.
  EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'exit'", id), "0");
}

TEST_F(RunInPane, SetupScriptRunsOnceAtTheFirstStartInItsOwnWorktree) {
  declareAgent("exit 0");
  const std::string first = start({"primeira"});
  ASSERT_EQ(waitForEnd(first), "exited||0");
  EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM event WHERE kind = 'setup'"), "0");
  sandbox.sql("UPDATE project SET setupScript = 'echo pronto > setup-ran; exit 2'");
  const std::string id = start({"segunda"});
  ASSERT_EQ(waitForEnd(id), "exited||0");
  EXPECT_EQ(readText(fs::path(worktree(id)) / "setup-ran"), "pronto\n");
  EXPECT_EQ(sandbox.sql("SELECT detail FROM event WHERE sessionId = ? AND kind = 'setup'", id),
            "saiu com código 2");
  EXPECT_TRUE(eventually(
      [&] {
        auto screen = capture(id);
        return screen.find("[zunta] setup do projeto: echo pronto > setup-ran; exit 2") !=
                   std::string::npos &&
               screen.find("[zunta] setup saiu com código 2; continuando") != std::string::npos;
      },
      30s))
      << capture(id);

  // A resume never runs it, and neither does a later fresh start once its event is stored.
  fs::remove(fs::path(worktree(id)) / "setup-ran");
  auto resumed = zunta({"resume", id.substr(0, 8)});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(eventually([&] {
    return sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'exit'", id) == "2";
  }));
  EXPECT_FALSE(fs::exists(fs::path(worktree(id)) / "setup-ran"));
  EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'setup'", id), "1");
}

TEST_F(RunInPane, PromptFileIsReadAndRemovedBeforeTheAgentStarts) {
  declareAgent("exit 0");
  const std::string id = start({"tarefa"});
  ASSERT_EQ(waitForEnd(id), "exited||0");
  const fs::path file = sandbox.stateDir() / "run" / (id + "-0a1b2c3d.prompt");
  writeText(file, "continue daqui\nsegunda linha");
  declareAgent("exists " + file.string() + "\nexit 0");
  restartWithPromptFile(id, file);
  EXPECT_TRUE(eventually([&] {
    return sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'exit'", id) == "2";
  }));
  EXPECT_FALSE(fs::exists(file));
  const std::string text = readText(record);
  EXPECT_NE(text.find("exists " + file.string() + ": no"), std::string::npos) << text;
  EXPECT_NE(text.find("$'continue daqui\\nsegunda linha'"), std::string::npos) << text;
}

// A prompt that reached the pane too long for one argument (a handoff that grew) is a failed start
// that says why, never the exec failure of a command line that is too long.
TEST_F(RunInPane, APromptTooLongForTheCommandLineIsAFailedStartThatSaysWhy) {
  declareAgent("exit 0");
  const std::string id = start({"tarefa"});
  ASSERT_EQ(waitForEnd(id), "exited||0");
  const fs::path file = sandbox.stateDir() / "run" / (id + "-0a1b2c3d.prompt");
  writeText(file, std::string(200000, 'h'));
  restartWithPromptFile(id, file);
  EXPECT_TRUE(eventually([&] { return status(id) == "error"; }));
  EXPECT_TRUE(sandbox.sql("SELECT statusDetail FROM session WHERE id = ?", id)
                  .starts_with("O prompt do agente teria 200000 bytes, mais que os "))
      << waitForEnd(id);
}

TEST_F(RunInPane, AStoppedSessionStaysStopped) {
  declareAgent("banner\nwait");
  const std::string id = start({"tarefa"});
  ASSERT_TRUE(eventually([&] { return status(id) == "working"; }));
  auto stopped = zunta({"stop", id.substr(0, 8)});
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(status(id), "stopped");
  EXPECT_EQ(
      sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'exit' AND status != 'stopped'",
                  id),
      "0");
}

TEST_F(RunInPane, UnknownSessionOpensAShellInTheHomeFolder) {
  declareAgent("exit 0");
  fs::create_directories(sandbox.home());
  auto result =
      sandbox.tmux({"new-session", "-d", "-s", "lost", "-x", "200", "-y", "50", "-e",
                    "ZUNTA_CONFIG_DIR=" + sandbox.configDir().string(), "-e",
                    "ZUNTA_STATE_DIR=" + sandbox.stateDir().string(), "-e", "HOME=" + sandbox.home().string(),
                    "-e", "SHELL=/bin/sh", ZUNTA_BINARY, "run", "nada-disso"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(eventually(
      [&] {
        return sandbox.tmux({"capture-pane", "-p", "-t", "=lost:"})
                   .out.find("[zunta] erro: Sessão não encontrada: nada-disso") != std::string::npos;
      },
      30s));
  pid_t pid = std::stoi(sandbox.tmux({"display-message", "-p", "-t", "=lost:", "#{pane_pid}"}).trimmed());
  EXPECT_TRUE(eventually([&] { return becameShell(pid); }, 30s));
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), sandbox.home());
  sandbox.tmux({"kill-server"});
}

// The desktop notifications of a session's life, as a notification server on the session bus gets them:
// a hook's permission request, the turn's end with a change, the agent's exit with a code.
TEST_F(RunInPane, TheDesktopIsToldOfWaitingReviewAndErrorWithTheirTexts) {
  PrivateBus bus(PrivateBus::Services::none);
  NotificationRecorder notifications(bus.address());
  sandbox.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
  declareAgent("banner\nhook PermissionRequest {\"tool_name\":\"Edit\"}\ntouch novo.txt\nhook Stop\nexit 3",
               "", "hooks");
  std::string toml = readText(sandbox.configDir() / "agents.toml");
  writeText(sandbox.configDir() / "agents.toml", toml + "hooks = \"claude\"\n");
  const std::string id = start({"corrigir o login"});
  EXPECT_EQ(waitForEnd(id), "error|saiu com código 3|3");
  const std::vector<std::string> expected{"Corrigir o login está esperando você|permissão: Edit",
                                          "Corrigir o login terminou|Pronto para revisar",
                                          "Corrigir o login falhou|saiu com código 3"};
  EXPECT_TRUE(eventually([&] { return notifications.received().size() >= expected.size(); }));
  EXPECT_EQ(notifications.received(), expected) << readText(record);
}

// The secret step at launch over a real Secret Service (tests/with_keyring.sh).
class RunInPaneLive : public RunInPane {
 protected:
  void SetUp() override {
    auto bus = testKeyringBus();
    if (!bus) GTEST_SKIP() << "needs tests/with_keyring.sh";
    sandbox.set("DBUS_SESSION_BUS_ADDRESS", *bus);
  }
};

TEST_F(RunInPaneLive, AKeyringKeyReachesTheAgentsEnvironmentAndNothingElse) {
  const std::string key = "sk-cofre-" + std::to_string(::getpid());
  auto stored = zunta({"secret", "set", "--stdin", "zunta/cofre-teste"}, key);
  ASSERT_EQ(stored.status, 0) << stored.err;
  writeText(sandbox.configDir() / "providers.toml",
            "[providers.cofre]\nname = \"Cofre\"\nenv = { COFRE_TOKEN = \"keychain:zunta/cofre-teste\" }\n");
  declareAgent("banner\nrecord COFRE_TOKEN\nwait");
  const std::string id = start({"--provider", "cofre", "tarefa"});
  ASSERT_TRUE(eventually([&] { return readText(record).find("COFRE_TOKEN=") != std::string::npos; }))
      << capture(id);
  EXPECT_NE(readText(record).find("\nCOFRE_TOKEN=" + key + "\n"), std::string::npos) << readText(record);
  EXPECT_TRUE(eventually([&] {
    return capture(id).find(foundation::platform::secretReadBanner()) != std::string::npos;
  })) << capture(id);
  EXPECT_EQ(
      sandbox.sql("SELECT status || '|' || detail FROM event WHERE sessionId = ? AND kind = 'keychain'", id),
      "waiting|" + foundation::platform::secretReadDetail());
  EXPECT_TRUE(eventually([&] { return status(id) == "working"; }));

  // Only the agent's environment holds it: no command line of any process, nothing on the pane, no
  // file but the stand-in's own record.
  EXPECT_FALSE(inAnyCommandLine(key));
  EXPECT_EQ(capture(id).find(key), std::string::npos) << capture(id);
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(sandbox.root(), ignored))
    if (entry.is_regular_file() && entry.path() != record) {
      EXPECT_EQ(readText(entry.path()).find(key), std::string::npos) << entry.path();
    }
  zunta({"stop", id.substr(0, 8)});
  zunta({"secret", "rm", "zunta/cofre-teste"});
}

}  // namespace
}  // namespace zunta::testing
