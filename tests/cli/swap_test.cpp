// `zunta swap` as a new user meets it: the in-pane program runs the stand-in agents, the outgoing one
// writes its summary when asked, and the incoming one keeps the prompt it was started with.
#include <gtest/gtest.h>

#include "cli/repository_sandbox.h"

namespace zunta::testing {
namespace {

class SwapCommand : public RepositorySandbox {
 protected:
  SwapCommand() {
    sandbox.set("ZUNTA_AI_TITLES", "off");
    // The provider lists only `fake`, with both m1 and m2, so the resume test can start on `casa`
    // with m1 and then ask for m2.
    writeText(sandbox.configDir() / "providers.toml",
              "[providers.casa]\nname = \"Casa\"\nagents = [\"fake\"]\nmodels = [\"m1\", \"m2\"]\n");
  }

  // The stand-in as catalog entry `id`, acting out `steps` (`resumeSteps` when resumed); each agent
  // records to <id>.record.
  struct Agent {
    // An empty `name` leaves the name line out of the entry. `extra` is raw TOML put in as it
    // stands, so it must end with a line break or the `env` line would run into it.
    std::string id, name, steps, resumeSteps, extra;
  };
  // This replaces the whole agents.toml, so agents that a test needs together go in one call; a
  // second call would drop the first ones.
  void declare(const std::vector<Agent>& agents) {
    std::string toml;
    for (const auto& a : agents) {
      // Steps are separated by line breaks, which a quoted TOML string cannot hold, so they pass
      // through `tomlEscaped`; the inline `env` table also has to stay on one line.
      toml += "[agents." + a.id + "]\n" + (a.name.empty() ? "" : "name = \"" + a.name + "\"\n") + "cmd = \"" +
              cmdOf(fakeAgent()) + "\"\n" + a.extra + "env = { FAKE_AGENT_STEPS = \"" + tomlEscaped(a.steps) +
              "\", FAKE_AGENT_RESUME_STEPS = \"" + tomlEscaped(a.resumeSteps) + "\", FAKE_AGENT_RECORD = \"" +
              record(a.id).string() + "\" }\n\n";
    }
    writeText(sandbox.configDir() / "agents.toml", toml);
  }
  fs::path record(const std::string& agent) { return sandbox.root() / (agent + ".record"); }
  // Where the incoming agent keeps the prompt it was started with.
  fs::path promptFile() { return sandbox.root() / "outro.prompt"; }
  Agent outro() {
    return {"outro", "Outro Agente", "lastarg " + promptFile().string() + "\nwait", "",
            "prompt = [\"{prompt}\"]\nstatus = \"none\"\n"};
  }
  // `assign_id` hands the agent an id at its first start and `resume` passes the same one back,
  // which lets tests match `nativeId` in the record. Status is read from the output, and the one
  // for `idle_after` keeps the wait for idle short.
  static std::string fakeExtra() {
    return "prompt = [\"{prompt}\"]\nassign_id = [\"--session-id\", \"{new_id}\"]\n"
           "resume = [\"--resume\", \"{native_id}\"]\nmodel = [\"--model\", \"{model}\"]\n"
           "status = \"output\"\nbusy = 'esc to interrupt'\nidle_after = 1\n";
  }

  // Creates a session; answers its full id.
  std::string create(const std::vector<std::string>& args) {
    std::vector<std::string> full{"new"};
    full.insert(full.end(), args.begin(), args.end());
    auto created = zunta(full);
    EXPECT_EQ(created.status, 0) << created.err;
    // The first eight characters of the output are the short id, widened here to the full id by
    // prefix. The check above is an EXPECT because gtest's fatal assertions cannot be used in a
    // function that returns a value.
    return sandbox.sql("SELECT id FROM session WHERE id LIKE ? || '%'", created.out.substr(0, 8));
  }
  std::string field(const std::string& column, const std::string& id) {
    // A placeholder cannot stand for a column name, so the column is joined into the query and
    // only the id is bound. NULL comes back as "(nada)", which keeps it apart from an empty
    // string.
    return sandbox.sql("SELECT IFNULL(" + column + ", '(nada)') FROM session WHERE id = ?", id);
  }
  std::string paneCommand(const std::string& id) {
    // The leading "=" makes tmux match the session name exactly instead of by prefix, and the
    // colon ends the session part of the target.
    return sandbox.tmux({"display-message", "-p", "-t", "=" + tmuxName(id) + ":", "#{pane_start_command}"})
        .out;
  }
  std::string incomingPrompt() {
    // The result of the wait is not checked here; if the file does not appear, the caller's
    // comparison of the text fails.
    eventually([&] { return fs::exists(promptFile()); });
    return readText(promptFile());
  }
};

TEST_F(SwapCommand, TheOutgoingAgentWritesTheSummaryByDefault) {
  declare({{"fake", "Fake", "banner\nsummary # Resumo\\nnpm test\nwait", "", fakeExtra()}, outro()});
  const std::string id = create({"-a", "fake", "corrigir o login"});
  // The agent reads its terminal and has gone quiet.
  ASSERT_TRUE(eventually([&] { return field("status", id) == "idle"; })) << field("status", id);

  auto swapped = zunta({"swap", id.substr(0, 8), "-a", "outro"});
  ASSERT_EQ(swapped.status, 0) << swapped.err;
  // The size counts the file as written: "# Resumo" is 8 bytes, "npm test" is 8, and a line break
  // after each makes 18.
  EXPECT_EQ(swapped.out,
            "Pedindo ao agente atual o resumo em .zunta/handoff.md…\n"
            "Resumo pronto (18 bytes).\n"
            "Abrindo Outro Agente…\n"
            "pronto: sessão agora com outro\n");
  EXPECT_EQ(swapped.err, "");
  EXPECT_EQ(field("agent", id), "outro");
  const fs::path worktree = field("worktreePath", id);
  EXPECT_EQ(readText(worktree / ".zunta" / "handoff.md"), "# Resumo\nnpm test\n");
  // The outgoing agent's own record proves that the request reached its terminal, which the
  // command's output alone would not show.
  EXPECT_NE(readText(record("fake"))
                .find("asked: Vamos trocar de agente nesta sessão. Antes, escreva o arquivo "
                      ".zunta/handoff.md em Markdown"),
            std::string::npos)
      << readText(record("fake"));
  // The whole prompt is compared, so the order counts: who worked before, the file to read first,
  // the original task, then the advice to look at git.
  EXPECT_EQ(
      incomingPrompt(),
      "Você está continuando o trabalho desta sessão, que antes estava com o agente Fake. Leia primeiro o "
      "arquivo .zunta/handoff.md: é um resumo escrito por ele, com comandos, decisões e próximos passos. "
      "Tarefa original: corrigir o login Veja também o estado atual do código (git status e git diff) "
      "antes de seguir.");
  // The session was idle before the swap, so "working" must have been set since then.
  EXPECT_TRUE(eventually([&] { return field("status", id) == "working"; })) << field("status", id);

  EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'handoff-request'", id),
            "1");
  auto log = zunta({"log", id.substr(0, 8)});
  EXPECT_NE(log.out.find("swap-agent       fake → outro (levou: resumo)"), std::string::npos) << log.out;
  EXPECT_EQ(repo.git({"-C", worktree.string(), "status", "--porcelain"}).out, "")
      << "the handoff stays out of git";
}

TEST_F(SwapCommand, TheClaudeConversationIsCarriedWhole) {
  // With no name given, the messages further down call this agent "Claude Code". The `chat` steps
  // write the transcript that the swap exports.
  declare({{"claude", "", "banner\nchat user corrija o login\nchat assistant Feito: `npm test` passou.\nwait",
            "", "status = \"none\"\n"},
           outro()});
  const std::string id = create({"-a", "claude", "corrigir o login"});
  ASSERT_TRUE(eventually([&] { return field("nativeId", id) != "(nada)"; }));
  const std::string nativeId = field("nativeId", id);
  // "passou" stands in the last message, so once it is on file the whole conversation is. Swapping
  // sooner could export only part of it.
  ASSERT_TRUE(eventually([&] {
    // The projects folder may not exist yet; with the error code the iterator is then simply empty
    // and the next try looks again, where the other form would throw.
    std::error_code ignored;
    for (const auto& folder : fs::directory_iterator(sandbox.claudeDir() / "projects", ignored)) {
      if (readText(folder.path() / (nativeId + ".jsonl")).find("passou") != std::string::npos) return true;
    }
    return false;
  }));

  auto swapped = zunta({"swap", id, "-a", "outro", "--levar", "conversa"});
  ASSERT_EQ(swapped.status, 0) << swapped.err;
  EXPECT_EQ(swapped.out,
            "Conversa exportada para .zunta/handoff.md\n"
            "Abrindo Outro Agente…\n"
            "pronto: sessão agora com outro\n");
  const fs::path worktree = field("worktreePath", id);
  EXPECT_EQ(readText(worktree / ".zunta" / "handoff.md"),
            "# Conversa anterior: " + field("name", id) +
                "\n\nExportada pelo Zunta da sessão do Claude Code " + nativeId +
                ".\n\n## Você\ncorrija o login\n\n## Claude\nFeito: `npm test` passou.\n");
  // The transcript is the user's alone, as its source is.
  EXPECT_EQ(fs::status(worktree / ".zunta").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(worktree / ".zunta" / "handoff.md").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_NE(
      incomingPrompt().find("agente Claude Code. Leia primeiro o arquivo .zunta/handoff.md: é a conversa "
                            "anterior completa. Tarefa original: corrigir o login"),
      std::string::npos)
      << incomingPrompt();
  // The stored id named the Claude conversation and `outro` declares no way to assign one, so
  // keeping it would tie the new agent to a conversation that is not its own.
  EXPECT_EQ(field("nativeId", id), "(nada)");
  EXPECT_NE(zunta({"log", id}).out.find("claude → outro (levou: conversa)"), std::string::npos);
}

// The whole task reaches the new agent however long it is, and never through tmux's command line.
TEST_F(SwapCommand, NothingButTheTaskAndAllOfIt) {
  declare({{"fake", "Fake", "banner\nwait", "", fakeExtra()}, outro()});
  // The task mixes shell syntax, all three kinds of quote, tabs and accents, then grows to at
  // least 64 * 1024 bytes. Each added line carries the length reached so far, so a lost or moved
  // piece would show in the comparison.
  std::string task = "Reescreva o módulo; não use $(rm -rf ~) nem `aspas` \"duplas\" 'simples'\n";
  while (task.size() < 64 * 1024) task += "linha " + std::to_string(task.size()) + ": ação ✓ \\ ; \t fim\n";
  const std::string id = create({"-a", "fake", task});

  auto swapped = zunta({"swap", id.substr(0, 8), "-a", "outro", "--levar", "nenhum"});
  ASSERT_EQ(swapped.status, 0) << swapped.err;
  EXPECT_EQ(swapped.out, "Abrindo Outro Agente…\npronto: sessão agora com outro\n");
  EXPECT_EQ(
      incomingPrompt(),
      "Você está continuando o trabalho desta sessão, que antes estava com o agente Fake. Tarefa original: " +
          task + " Veja também o estado atual do código (git status e git diff) antes de seguir.");
  // With "nenhum" nothing is handed over, so not even the folder is made in the worktree.
  EXPECT_FALSE(fs::exists(fs::path(field("worktreePath", id)) / ".zunta"));
  // The command that started the pane names a file to read the prompt from and holds none of the
  // task's text.
  const std::string command = paneCommand(id);
  EXPECT_NE(command.find("--prompt-file"), std::string::npos) << command;
  EXPECT_EQ(command.find("Reescreva"), std::string::npos);
  // The whole run folder is scanned, so a prompt file left from the first agent's start would fail
  // this as well as one left by the swap.
  EXPECT_TRUE(eventually([&] {
    for (const auto& file : fs::directory_iterator(sandbox.stateDir() / "run"))
      if (file.path().extension() == ".prompt") return false;
    return true;
  })) << "run takes the prompt file away";
  EXPECT_NE(zunta({"log", id}).out.find("fake → outro (levou: nenhum)"), std::string::npos);
}

TEST_F(SwapCommand, TheSameAgentWithOnlyAModelResumesItsConversation) {
  // The resume steps repeat the first ones, so the resumed agent also stays running.
  declare({{"fake", "Fake", "banner\nwait", "banner\nwait", fakeExtra()}});
  const std::string id = create({"-a", "fake", "-p", "casa", "-m", "m1", "tarefa"});
  ASSERT_TRUE(eventually([&] { return field("nativeId", id) != "(nada)"; }));
  const std::string nativeId = field("nativeId", id);

  // A model is given without a provider: the session moves to m2 and its provider is cleared
  // instead of staying `casa`, as the log line "fake·casa → fake" also shows.
  auto swapped = zunta({"swap", id.substr(0, 8), "-a", "fake", "-m", "m2"});
  ASSERT_EQ(swapped.status, 0) << swapped.err;
  EXPECT_EQ(swapped.out, "pronto: sessão agora com fake\n");
  EXPECT_EQ(field("provider", id), "(nada)");
  EXPECT_EQ(field("model", id), "m2");
  EXPECT_EQ(field("nativeId", id), nativeId);
  // The line break right after the id matters: it shows that the resumed agent got no prompt after
  // its arguments.
  EXPECT_TRUE(eventually([&] {
    return readText(record("fake")).find("run: --model m2 --resume " + nativeId + "\n") != std::string::npos;
  })) << readText(record("fake"));
  EXPECT_FALSE(fs::exists(fs::path(field("worktreePath", id)) / ".zunta"));
  EXPECT_NE(zunta({"log", id}).out.find("fake·casa → fake (levou: nenhum)"), std::string::npos);
}

// The incoming agent ends at once: the swap fails with what the agent said, and going back as told
// continues the conversation the swap left.
TEST_F(SwapCommand, AnIncomingAgentThatEndsAtOnceFailsTheSwapWithWhatItSaid) {
  declare({{"fake", "Fake", "banner\nwait", "banner\nwait", fakeExtra()},
           {"outro", "Outro Agente", "say Error: No session, task, or name matched 'abc'.\nexit 1", "",
            "prompt = [\"{prompt}\"]\nstatus = \"none\"\n"}});
  const std::string id = create({"-a", "fake", "corrigir o login"});
  // Waiting for idle means the agent has started and gone quiet, so there is a conversation to
  // come back to later.
  ASSERT_TRUE(eventually([&] { return field("status", id) == "idle"; })) << field("status", id);
  const std::string nativeId = field("nativeId", id);
  const std::string id8 = id.substr(0, 8);

  auto swapped = zunta({"swap", id8, "-a", "outro", "--levar", "nenhum"});
  EXPECT_EQ(swapped.status, 1);
  EXPECT_EQ(swapped.out, "Abrindo Outro Agente…\n");
  // The message has three parts: the exit code, the agent's own last words, and the command that
  // goes back, with the short id filled in.
  EXPECT_EQ(
      swapped.err,
      "Error: O Outro Agente saiu logo ao começar (saiu com código 1):\nError: No session, task, or name "
      "matched 'abc'.\nPara voltar ao Fake: zunta swap " +
          id8 + " -a fake\n");
  // A failed start is not rolled back: the session already belongs to `outro` and is marked as an
  // error, which is why going back takes a second swap.
  EXPECT_EQ(field("agent", id), "outro");
  EXPECT_EQ(field("status", id), "error");

  auto back = zunta({"swap", id8, "-a", "fake"});
  ASSERT_EQ(back.status, 0) << back.err;
  // No form was given, so a summary would be the default, but the ended agent cannot write one.
  // The swap goes on without it and still finds Fake's earlier conversation.
  EXPECT_EQ(back.out,
            "O agente atual não está rodando; seguindo só com a tarefa.\nRetomando a conversa anterior de "
            "Fake…\npronto: sessão agora com fake\n");
  EXPECT_NE(readText(record("fake")).find("run: --resume " + nativeId + "\n"), std::string::npos)
      << readText(record("fake"));
}

TEST_F(SwapCommand, AHandoffFormInAnotherCaseIsAUsageErrorBeforeTheDatabase) {
  // Forms are matched exactly: two differ from a valid one only in case, one has a trailing space,
  // and "tudo" is no form at all.
  for (const char* form : {"Resumo", "RESUMO", "resumo ", "tudo"}) {
    // Neither session exists, so status 64 instead of a "not found" error shows that the option is
    // checked before the session is looked up.
    for (const char* reference : {"nao-existe", "a1b2"}) {
      auto result = zunta({"swap", reference, "-a", "codex", "--levar", form});
      EXPECT_EQ(result.status, 64) << form;
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(
          result.err,
          "Error: Use --levar resumo, resumo-novo, conversa ou nenhum\nUsage: zunta <subcommand>\n  See "
          "'zunta --help' for more information.\n");
    }
  }
  EXPECT_FALSE(fs::exists(sandbox.stateDir() / "zunta.sqlite"));
  EXPECT_EQ(zunta({"swap", "x", "--levar", "resumo"}).status, 64) << "the agent is required";
}

TEST_F(SwapCommand, AnAgentThatCannotStartLeavesTheSessionAsItWas) {
  // The summary step is there so that the agent could answer if it were asked; the checks below
  // show that it was not.
  declare({{"fake", "Fake", "banner\nsummary resumo\nwait", "", fakeExtra()}});
  // A catalog entry whose program is not installed.
  writeText(sandbox.configDir() / "agents.toml",
            readText(sandbox.configDir() / "agents.toml") +
                "[agents.ausente]\ncmd = \"programa-ausente\"\ninstall = \"apt install ausente\"\n");
  const std::string id = create({"-a", "fake", "tarefa"});
  // The pid line shows that the agent is up. Without this wait, the lack of "typed:" below could
  // just mean that it had not started yet.
  ASSERT_TRUE(eventually([&] { return readText(record("fake")).find("pid: ") != std::string::npos; }));

  auto failed = zunta({"swap", id.substr(0, 8), "-a", "ausente"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "Error: programa-ausente não encontrado no PATH.\nInstalar: apt install ausente\n");
  EXPECT_EQ(field("agent", id), "fake");
  // The program is looked for before the running agent is touched, so its tmux session outlives
  // the failed swap.
  EXPECT_TRUE(sandbox.hasTmuxSession(tmuxName(id)));
  EXPECT_EQ(readText(record("fake")).find("typed:"), std::string::npos) << "nothing was asked of the agent";
  EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind IN ('swap-agent', "
                        "'handoff-request')",
                        id),
            "0");

  // An id that is in no catalog gets its own message, apart from a known agent whose program is
  // missing.
  auto unknown = zunta({"swap", id.substr(0, 8), "-a", "nao-existe"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: Agente desconhecido: nao-existe\n");
}

}  // namespace
}  // namespace zunta::testing
