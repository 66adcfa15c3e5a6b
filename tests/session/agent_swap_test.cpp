// Giving a session another agent, provider or model: what the row, the events, the pane and the handoff
// files look like afterwards, and that nothing changes when the new agent could not start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "config/user_templates.h"
#include "config/zunta_config.h"
#include "foundation/config_error.h"
#include "session/engine_observers.h"
#include "session/handoff.h"
#include "session/incoming_start.h"
#include "session/lifecycle_fixture.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/session_wiring.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session::testing {
namespace {

using namespace std::chrono_literals;
using store::SessionStatus;
using Lines = std::vector<std::string>;

// The templates differ in what a swap can do with them. fake is the one given resume arguments
// here, perguntador is read from its screen through the waiting pattern, and sumido names a
// program that cannot be located, with an install hint for the error. The others run /bin/sh, so
// they can start on a machine without any agent installed.
constexpr const char* kAgents = R"(
[agents.fake]
name = "Fake"
cmd = "/bin/sh"
prompt = ["{prompt}"]
resume = ["--resume", "{native_id}"]
model = ["--model", "{model}"]
status = "none"

[agents.outro]
name = "Outro Agente"
cmd = "/bin/sh"
prompt = ["{prompt}"]
status = "none"

[agents.perguntador]
name = "Perguntador"
cmd = "/bin/sh"
prompt = ["{prompt}"]
status = "output"
waiting = 'Posso apagar [^?]*\?'

[agents.sumido]
name = "Sumido"
cmd = "programa-sumido"
install = "apt install sumido"

[agents.claude]
cmd = "/bin/sh"

[agents.codex]
cmd = "/bin/sh"
)";

// codex is left out of casa's agents on purpose: the refusal of a provider that does not admit the
// new agent is tested with that pair.
constexpr const char* kProviders = R"(
[providers.casa]
name = "Casa"
agents = ["fake", "claude", "outro"]
models = ["m1"]
)";

// Waits scaled down; the real ones have a test of their own. The recorder in the panes never records
// a start: the incoming agent is left to go on starting after a moment.
constexpr StartWatch kQuickStart{.poll = 20ms, .limit = 300ms, .grace = 100ms};
// stable has to stay well above the 30 ms a test writer leaves between two lines, or a
// half-written summary would be taken; limit is wide so that a slow machine does not run into the
// timeout path.
constexpr SummaryWait kQuick{.poll = 20ms, .stable = 150ms, .limit = 10s, .incoming = kQuickStart};

// Fixture for the swap tests. A test takes a session from running(), gives it another agent with
// swap() and then compares the row, the events and what the pane recorded. The helpers that read
// the pane poll, because the new process starts on its own time after the swap has returned.
class AgentSwap : public LifecycleFixture {
 protected:
  void SetUp() override {
    // The base fixture goes first: the lines below use the paths, root and env it holds.
    LifecycleFixture::SetUp();
    std::filesystem::create_directories(paths.configDir);
    std::ofstream(paths.configDir / "agents.toml") << kAgents;
    std::ofstream(paths.configDir / "providers.toml") << kProviders;
    // The compressor's program, found only through this service's search path.
    auto bin = root / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "headroom") << "#!/bin/sh\n";
    // A file made by ofstream has no execute bit; owner_all adds it, so the stub can count as a
    // program. Its body does nothing, since being found is all that is needed.
    std::filesystem::permissions(bin / "headroom", std::filesystem::perms::owner_all);
    const char* path = std::getenv("PATH");
    // The stub's directory goes in front of the inherited PATH, which is kept so that sh, git and
    // perl are still found. The fixed directories stand in when PATH is unset.
    locator = std::make_unique<foundation::ExecutableLocator>(
        foundation::Environment{{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")}});
    host = foundation::Host(*locator, foundation::processEnvironment, zunta::testing::host().secrets());
    rewire();
    // The same directory transcript() writes under, so an export reads the test's conversation and
    // not one from the user's home.
    env->set("CLAUDE_CONFIG_DIR", (root / "claude").string());
  }

  // A running session of `agent` in a worktree, seen by the service as idle.
  store::Session running(const std::string& agent,
                         const std::optional<std::string>& task = "corrigir o login",
                         const std::optional<std::string>& provider = std::nullopt) {
    // The repository is made once per test; later calls, as in the loops over cases, add further
    // sessions to the same project.
    if (!repositoryProject) repositoryProject = project(makeRepository("repo"));
    auto r = request(*repositoryProject, task);
    r.agent = agent;
    r.provider = provider;
    store::Session s = lifecycle().create(r);
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning a
    // Session does not allow.
    EXPECT_TRUE(paneReady(s.id));
    status().transition(s.id, SessionStatus::idle, store::EventKind::watch, std::nullopt, std::nullopt);
    // Read again because s was filled before the move to idle. Tests compare whole rows with this
    // value, so it has to match what the store holds now.
    return reload(s.id);
  }
  // Runs the swap on the calling thread and gives back the progress lines in the order they were
  // told. An exception passes through and the lines are lost with it. Tests that must act while a
  // line is being told call swapAgent themselves with their own callback.
  Lines swap(const std::string& reference, const std::string& agent, HandoffMode mode,
             const std::optional<std::string>& provider = std::nullopt,
             const std::optional<std::string>& model = std::nullopt, const SummaryWait& wait = kQuick) {
    Lines lines;
    lifecycle().swapAgent(
        reference, agent, provider, model, mode, [&](const std::string& line) { lines.push_back(line); },
        wait);
    return lines;
  }
  // The first prompt the new pane was started with (the recorder leaves its file in place).
  std::string startPrompt(const std::string& id) {
    std::string args;
    // args is assigned inside the poll so that a timeout prints the last arguments seen.
    EXPECT_TRUE(eventually([&] {
      args = paneArguments(id);
      return args.find("--prompt-file") != std::string::npos;
    })) << args;
    // The recorder puts one argument on each line, and 14 is the length of "--prompt-file" plus
    // its newline. From "--prompt-file\n/x/p\n" this leaves "/x/p\n", which the next line cuts at
    // the newline to "/x/p".
    const std::string file = args.substr(args.find("--prompt-file\n") + 14);
    std::filesystem::path prompt = file.substr(0, file.find('\n'));
    EXPECT_EQ(prompt.parent_path(), paths.stateDir / "run");
    struct stat info {};
    EXPECT_EQ(stat(prompt.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions. The prompt carries the user's
    // task, so it must be readable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    return readText(prompt);
  }
  // Detail of the newest event of this kind that carries no status, or an empty string when there
  // is none. The status filter matters for swap-agent: a swap to a fresh agent also records an
  // event of that kind with the status starting, and it comes last, so without the filter it would
  // hide the "from → to" text.
  std::string lastDetail(const std::string& id, const std::string& kind) {
    std::string detail;
    for (const auto& e : events(id)) {
      if (e.kind == kind && !e.status) detail = e.detail.value_or("");
    }
    return detail;
  }
  // Writes the summary as the agent would once the request has reached its terminal.
  std::jthread agentWritesSummary(const store::Session& s, const std::string& text) {
    // s and text are captured by value because the thread outlives this call. The caller has to
    // keep the returned jthread in a variable: a discarded one joins at once, and would wait there
    // for a request that the swap has not yet been called to send.
    return std::jthread([this, s, text] {
      eventually([&] { return typed(s.id).find(".zunta/handoff.md") != std::string::npos; });
      std::ofstream(Handoff::url(s.worktreePath)) << text;
    });
  }
  // Writes a conversation of two turns under the given id, one with plain string content and one
  // with a list of content blocks, so an export has to read both shapes. The texts come back under
  // "## Você" and "## Claude" in the export test.
  void transcript(const std::string& nativeId) {
    auto file = root / "claude" / "projects" / "-repo" / (nativeId + ".jsonl");
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << R"({"type":"user","message":{"content":"corrija o login"}})"
                        << "\n"
                        << R"({"type":"assistant","message":{"content":[{"type":"text","text":"Feito."}]}})"
                        << "\n";
  }

  // Kept as a member because host is built from it in SetUp and the tests go on using it to find
  // git and perl.
  std::unique_ptr<foundation::ExecutableLocator> locator;
};

// With the agent unchanged there is no handoff: the summary mode asked for is ignored, no progress
// is told, no .zunta directory appears and the conversation id survives. The provider and model
// are still replaced by what the call gave.
TEST_F(AgentSwap, TheSameAgentResumesItsConversationUnderTheNewModel) {
  store::Session s = running("fake", "tarefa", "casa");
  status().setNativeId(s.id, "conversa-1");
  // The session is named here by its short id, while most other tests pass the full one; both have
  // to resolve to the same row.
  EXPECT_EQ(swap(s.shortId(), "fake", HandoffMode::summary, std::nullopt, "m2"), Lines{});

  store::Session after = reload(s.id);
  EXPECT_EQ(after.agent, "fake");
  EXPECT_EQ(after.provider, std::nullopt) << "the provider takes the value of the absent option";
  EXPECT_EQ(after.model, "m2");
  EXPECT_EQ(after.nativeId, "conversa-1");
  EXPECT_EQ(after.status, SessionStatus::starting);
  EXPECT_EQ(lastDetail(s.id, "swap-agent"), "fake·casa → fake (levou: nenhum)");
  EXPECT_EQ(events(s.id).back().kind, "resume");
  EXPECT_EQ(countEvents(s.id, "handoff-request"), 0);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s.worktreePath) / ".zunta"));
  // The whole argument list is compared, so a prompt file passed next to --resume would fail the
  // test. It is polled because the resumed pane records its arguments after swap() has returned.
  EXPECT_TRUE(eventually([&] { return paneArguments(s.id) == "run\n" + s.id + "\n--resume\n"; }))
      << paneArguments(s.id);
}

// Moving to a different agent clears what belonged to the old one (provider, model, conversation
// id) and keeps what belongs to the work (worktree and branch). Mode none still sends the task and
// the advice to look at the code.
TEST_F(AgentSwap, AnotherAgentStartsFreshWithTheTaskAndForgetsProviderModelAndConversation) {
  store::Session s = running("fake", "corrigir o login", "casa");
  status().setNativeId(s.id, "conversa-1");
  EXPECT_EQ(swap(s.id, "outro", HandoffMode::none), Lines{"Abrindo Outro Agente…"});

  store::Session after = reload(s.id);
  EXPECT_EQ(after.agent, "outro");
  EXPECT_EQ(after.provider, std::nullopt);
  EXPECT_EQ(after.model, std::nullopt);
  EXPECT_EQ(after.nativeId, std::nullopt);
  EXPECT_EQ(after.worktreePath, s.worktreePath);
  EXPECT_EQ(after.branch, s.branch);
  EXPECT_EQ(lastDetail(s.id, "swap-agent"), "fake·casa → outro (levou: nenhum)");
  EXPECT_EQ(events(s.id).back().kind, "swap-agent");
  EXPECT_EQ(events(s.id).back().status, SessionStatus::starting);
  EXPECT_EQ(startPrompt(s.id),
            "Você está continuando o trabalho desta sessão, que antes estava com o agente Fake. Tarefa "
            "original: corrigir o login Veja também o estado atual do código (git status e git diff) antes "
            "de seguir.");
}

// The outgoing agent's conversation is kept with the swap: when the incoming agent dies at its start,
// swapping back has nothing to carry and resumes it.
TEST_F(AgentSwap, SwappingBackAfterAFailedStartResumesTheConversationLeft) {
  store::Session s = running("fake", "corrigir o login");
  status().setNativeId(s.id, "conversa-1");
  swap(s.id, "outro", HandoffMode::none);
  // The row's own id is cleared by the swap, so this event is where the old conversation survives,
  // stored as the agent and its id. The swap back reads the pair to know which agent the id
  // belongs to.
  EXPECT_EQ(lastDetail(s.id, "kept-native-id"), "fake conversa-1");
  // outro goes from starting straight to error without having been idle or working, which is what
  // makes this a death at its start. The pane is killed too, so that the swap finds no agent
  // running.
  status().transition(s.id, SessionStatus::error, store::EventKind::exit, std::nullopt, 1);
  // The leading "=" makes tmux match the name exactly; without it a name that is merely a prefix
  // of another could match too.
  tmuxRun({"kill-session", "-t", "=" + s.tmuxName});

  EXPECT_EQ(swap(s.id, "fake", HandoffMode::summary),
            (Lines{"O agente atual não está rodando; seguindo só com a tarefa.",
                   "Retomando a conversa anterior de Fake…"}));
  store::Session after = reload(s.id);
  EXPECT_EQ(after.agent, "fake");
  EXPECT_EQ(after.nativeId, "conversa-1");
  EXPECT_EQ(lastDetail(s.id, "swap-agent"), "outro → fake (levou: nenhum)");
  EXPECT_EQ(events(s.id).back().kind, "resume");
  EXPECT_TRUE(eventually([&] { return paneArguments(s.id) == "run\n" + s.id + "\n--resume\n"; }))
      << paneArguments(s.id);

  // with something to carry, the agent takes the work over in a conversation of its own
  swap(s.id, "outro", HandoffMode::none);
  // The summary request is typed into outro's pane, so the pane has to be ready before the swap
  // back begins.
  ASSERT_TRUE(paneReady(s.id));
  auto writer = agentWritesSummary(reload(s.id), "# Resumo\nfeito\n");
  // The lines before the last are the request and the ready notice. "Abrindo" in place of
  // "Retomando" shows that a carried summary takes precedence over resuming the kept conversation.
  EXPECT_EQ(swap(s.id, "fake", HandoffMode::summary).back(), "Abrindo Fake…");
  EXPECT_EQ(reload(s.id).nativeId, std::nullopt);
  EXPECT_EQ(events(s.id).back().kind, "swap-agent");
}

// Only an agent that died at its start gives the session back to the conversation it came from; one
// that worked, or still runs, hands its work over like any other: the task and the look at the code go
// with it.
TEST_F(AgentSwap, SwappingBackHandsTheWorkOverUnlessTheAgentLeftDiedAtItsStart) {
  // Two independent facts decide the case: whether the agent took a turn and whether it has ended.
  // Ending without a turn is the previous test, the one that resumes.
  struct Case {
    const char* name;
    bool tookATurn;
    bool ended;
  } cases[] = {{"worked, then ended", true, true},
               {"worked, still runs", true, false},
               {"runs, no turn yet", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::Session s = running("fake", "corrigir o login");
    status().setNativeId(s.id, "conversa-1");
    swap(s.id, "outro", HandoffMode::none);
    ASSERT_TRUE(paneReady(s.id));
    if (c.tookATurn)
      status().transition(s.id, SessionStatus::working, store::EventKind::watch, std::nullopt, std::nullopt);
    // Every case passes through idle, so none of these agents is still starting when the swap back
    // comes, even the one that took no turn.
    status().transition(s.id, SessionStatus::idle, store::EventKind::watch, std::nullopt, std::nullopt);
    if (c.ended) {
      status().transition(s.id, SessionStatus::error, store::EventKind::exit, std::nullopt, 1);
      tmuxRun({"kill-session", "-t", "=" + s.tmuxName});
    }
    // outro's start left its own arguments here, with a --prompt-file among them. Without the
    // removal startPrompt() would find that file at once and return outro's prompt in place of
    // fake's.
    std::filesystem::remove(pane / (s.id + ".args"));

    EXPECT_EQ(swap(s.id, "fake", HandoffMode::none), Lines{"Abrindo Fake…"});
    EXPECT_EQ(reload(s.id).nativeId, std::nullopt);
    EXPECT_EQ(startPrompt(s.id),
              "Você está continuando o trabalho desta sessão, que antes estava com o agente Outro Agente. "
              "Tarefa original: corrigir o login Veja também o estado atual do código (git status e git "
              "diff) antes de seguir.");
  }
}

// The outgoing agent already asks when the swap comes: the user hears of it at once, answers it in
// the pane, and the swap goes on.
TEST_F(AgentSwap, AQuestionAlreadyOnTheScreenIsToldBeforeTheWait) {
  store::Session s = running("perguntador");
  const std::filesystem::path typedFile = pane / (s.id + ".depois");
  // The agent (no shell, which the pane would count as the agent gone) asks in line mode, then clears
  // its screen as `clear` does, takes keys and keeps them.
  const std::filesystem::path script = root / "pergunta.pl";
  // $| makes the question appear without waiting for a full buffer. Clearing the screen and
  // scrollback takes the question away, so the waiting pattern stops matching after the answer.
  // Raw mode without echo then hands over keys unchanged and keeps the typed request off the
  // screen, and syswrite puts them in the file at once for the thread below to see.
  zunta::testing::writeText(
      script,
      "$| = 1;\nprint \"Posso apagar a pasta build? (s/n)\\n\";\nmy $answer = <STDIN>;\n"
      "print \"\\e[H\\e[2J\\e[3Jpronto> \";\nsystem('stty raw -echo');\n"
      "open(my $out, '>', $ARGV[0]) or die;\n"
      "while (sysread(STDIN, my $keys, 4096)) { syswrite($out, $keys); }\n");
  const auto tmux = tools().requireTmux("zunta");
  // The recorder's session holds the name the script's session needs, so it goes first.
  tmux.kill(s.tmuxName);
  tmux.newSession(s.tmuxName, s.worktreePath,
                  {locator->locate("perl").value_or("perl"), script.string(), typedFile.string()});
  // The question has to be on the screen before the swap starts; otherwise the request could go
  // first and be read by the script as the answer. The colon after the name makes it a pane
  // target, which capture-pane expects.
  ASSERT_TRUE(eventually([&] {
    return tmuxRun({"capture-pane", "-p", "-t", "=" + s.tmuxName + ":"}).find("Posso apagar") !=
           std::string::npos;
  }));
  std::jthread agent([&] {
    eventually([&] { return readText(typedFile).find(".zunta/handoff.md") != std::string::npos; });
    std::ofstream(Handoff::url(s.worktreePath)) << "# Resumo\n";
  });

  Lines lines;
  lifecycle().swapAgent(
      s.id, "outro", std::nullopt, std::nullopt, HandoffMode::summary,
      [&](const std::string& line) {
        // The user answers as soon as told.
        if (lines.empty()) tmuxRun({"send-keys", "-t", "=" + s.tmuxName + ":", "s", "Enter"});
        lines.push_back(line);
      },
      kQuick);
  agent.join();
  // The quoted question is the pattern's match, which ends at the first "?", so "(s/n)" is left
  // off and the sentence's own period follows. "# Resumo\n" is 9 bytes.
  EXPECT_EQ(lines, (Lines{"O agente atual está perguntando: Posso apagar a pasta build?. Responda no "
                          "terminal da sessão (zunta attach " +
                              s.shortId() + "); o resumo continua sendo esperado.",
                          "Pedindo ao agente atual o resumo em .zunta/handoff.md…",
                          "Resumo pronto (9 bytes).", "Abrindo Outro Agente…"}));
}

// What a failed incoming agent said, as its pane holds it: its own lines before the supervisor's closing
// line (the login shell's prompt after it is not the agent's), without zunta's lines, the last five.
TEST(IncomingAgentLines, TheAgentsOwnLastLinesBeforeTheClosingLine) {
  const std::string closing = "[zunta] Outro saiu (código 1). Este terminal continua no worktree.\n$ \n";
  // In order: a [zunta] line and the trailing blank line are dropped; six lines without a closing
  // line keep the last five; each escape byte becomes U+FFFD, so "[31m" stays as harmless text and
  // cannot colour the user's terminal; a capture with nothing from the agent, or no capture, gives
  // an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"[zunta] setup do projeto: make\nerro: sem login\n\n" + closing, "erro: sem login"},
      {"1\n2\n3\n4\n5\n6\n", "2\n3\n4\n5\n6"},
      {"cor \x1b[31mvermelha\x1b[0m\n" + closing, "cor \xEF\xBF\xBD[31mvermelha\xEF\xBF\xBD[0m"},
      {closing, ""},
      {"", ""},
  };
  for (const auto& [capture, shown] : cases) EXPECT_EQ(lastAgentLines(capture, 5), shown) << capture;
}

TEST_F(AgentSwap, TheRunningAgentWritesTheSummary) {
  // The user's own request template. Its heading is not sent, each {arquivo} is replaced by the
  // path, and the final newline reaches the terminal as the Enter that submits it.
  std::ofstream(paths.configDir / "handoff.md") << "# meu pedido\nEscreva {arquivo} e só {arquivo}.\n";
  store::Session s = running("fake");
  const std::string summary = "# Resumo\nnpm test\n";
  std::string asked;
  std::jthread agent([&] {
    // The path occurs twice in this request, so the thread waits for the second one with its
    // period and Enter. Stopping at the bare path would leave asked holding half a request. The
    // test reads asked after the join, so the two threads do not touch it together.
    eventually([&] { return (asked = typed(s.id)).find(".zunta/handoff.md.\r") != std::string::npos; });
    std::ofstream(Handoff::url(s.worktreePath)) << summary;
  });
  const Lines lines = swap(s.id, "outro", HandoffMode::summary, "casa");
  agent.join();
  EXPECT_EQ(asked, "Escreva .zunta/handoff.md e só .zunta/handoff.md.\r");

  EXPECT_EQ(lines, (Lines{"Pedindo ao agente atual o resumo em .zunta/handoff.md…",
                          "Resumo pronto (" + std::to_string(summary.size()) + " bytes).",
                          "Abrindo Outro Agente…"}));
  EXPECT_EQ(countEvents(s.id, "handoff-request"), 1);
  EXPECT_EQ(lastDetail(s.id, "swap-agent"), "fake → outro·casa (levou: resumo)");
  EXPECT_EQ(reload(s.id).provider, "casa");
  EXPECT_NE(
      startPrompt(s.id).find("agente Fake. Leia primeiro o arquivo .zunta/handoff.md: é um resumo escrito "
                             "por ele, com comandos, decisões e próximos passos. Tarefa original: "),
      std::string::npos);
  EXPECT_EQ(readText(Handoff::url(s.worktreePath)), summary) << "the summary stays in the worktree";
  auto git = *locator->locate("git");
  EXPECT_EQ(
      foundation::Shell::run(zunta::testing::host(), git, {"-C", s.worktreePath, "status", "--porcelain"})
          .out,
      "")
      << "kept out of git";
}

TEST_F(AgentSwap, TheSummaryIsTakenOnceItHoldsStillAndTheAgentHasStopped) {
  store::Session s = running("fake");
  // Starts the agent in the middle of a turn. A session left idle by running() would count as
  // stopped and the summary would be taken as soon as the file held still.
  status().transition(s.id, SessionStatus::working, store::EventKind::watch, std::nullopt, std::nullopt);
  // Atomic because the writer thread sets it while the progress callback reads it on the test's
  // thread.
  std::atomic<bool> stopped{false};
  std::jthread agent([&] {
    // Once the request has been sent with its Enter.
    eventually([&] { return typed(s.id).ends_with("mais nada.\r"); });
    // About 600 ms of growth with gaps of 30 ms, below the 150 ms that count as still, so the file
    // should not be taken between two lines.
    for (int i = 0; i < 20; ++i) {
      std::ofstream(Handoff::url(s.worktreePath), std::ios::app) << "linha " << i << "\n";
      std::this_thread::sleep_for(30ms);
    }
    // Far longer than the 150 ms of stillness: during this time the working status alone holds the
    // swap back.
    std::this_thread::sleep_for(800ms);  // still, but the agent is still working
    // Set before the transition, so a summary taken because of the change of status is certain to
    // see true. In the other order the callback could run in between and fail the test.
    stopped = true;
    status().transition(s.id, SessionStatus::review, store::EventKind::watch, std::nullopt, std::nullopt);
  });
  Lines lines;
  bool stoppedWhenTaken = false;
  lifecycle().swapAgent(
      s.id, "outro", std::nullopt, std::nullopt, HandoffMode::summary,
      [&](const std::string& line) {
        // rfind from position 0 asks whether the line starts with these words.
        if (line.rfind("Resumo pronto", 0) == 0) stoppedWhenTaken = stopped;
        lines.push_back(line);
      },
      kQuick);
  agent.join();
  EXPECT_TRUE(stoppedWhenTaken);
  const auto size = std::filesystem::file_size(Handoff::url(s.worktreePath));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Resumo pronto (" + std::to_string(size) + " bytes).");
}

// The outgoing agent asks before it writes the file (Claude Code asks to write .zunta/handoff.md): the
// user hears of it at once, with the question, and the swap waits on.
TEST_F(AgentSwap, AQuestionOfTheOutgoingAgentIsToldAtOnce) {
  store::Session s = running("fake");
  std::jthread agent([&] {
    // Asked once the request is typed whole and the swap waits for the file.
    eventually([&] { return countEvents(s.id, "handoff-request") == 1; });
    // The same question is reported three times at intervals of 100 ms, over several polls, and
    // the expected lines hold it once.
    for (int check = 0; check < 3; ++check) {  // told once, however long the question stands
      status().transition(s.id, SessionStatus::waiting, store::EventKind::hook,
                          std::string("permissão: Write"), std::nullopt);
      std::this_thread::sleep_for(100ms);
    }
    // The answer moves the session out of waiting before the file is written, and review
    // afterwards ends the turn, which lets the swap take the summary.
    status().transition(s.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
    std::ofstream(Handoff::url(s.worktreePath)) << "# Resumo\n";
    status().transition(s.id, SessionStatus::review, store::EventKind::hook, std::nullopt, std::nullopt);
  });
  const Lines lines = swap(s.id, "outro", HandoffMode::summary);
  agent.join();
  EXPECT_EQ(lines, (Lines{"Pedindo ao agente atual o resumo em .zunta/handoff.md…",
                          "O agente atual está perguntando: permissão: Write. Responda no terminal da sessão "
                          "(zunta attach " +
                              s.shortId() + "); o resumo continua sendo esperado.",
                          "Resumo pronto (9 bytes).", "Abrindo Outro Agente…"}));
}

TEST_F(AgentSwap, ASummaryLeftFromBeforeIsNotANewOne) {
  store::Session s = running("fake");
  // Nothing has made the .zunta directory yet, and ofstream does not create missing directories.
  std::filesystem::create_directories(Handoff::url(s.worktreePath).parent_path());
  std::ofstream(Handoff::url(s.worktreePath)) << "resumo antigo\n";
  // No thread answers the request here, so the wait has to run to its limit of 600 ms. The ten
  // minutes in the expected line are fixed text and do not follow the limit passed in.
  const Lines lines = swap(s.id, "outro", HandoffMode::summary, std::nullopt, std::nullopt,
                           {.poll = 20ms, .stable = 100ms, .limit = 600ms, .incoming = kQuickStart});
  EXPECT_EQ(lines, (Lines{"Pedindo ao agente atual o resumo em .zunta/handoff.md…",
                          "O resumo não ficou pronto em 10 minutos; seguindo só com a tarefa.",
                          "Abrindo Outro Agente…"}));
  EXPECT_EQ(lastDetail(s.id, "swap-agent"), "fake → outro (levou: nenhum)");
  EXPECT_EQ(readText(Handoff::url(s.worktreePath)), "resumo antigo\n");
  // With nothing carried the prompt must not send the new agent to the old file, although that
  // file is still in the worktree.
  EXPECT_EQ(startPrompt(s.id).find("Leia"), std::string::npos);
}

TEST_F(AgentSwap, TheRealWaitTakesAShortSummaryAfterThreeStillSeconds) {
  store::Session s = running("fake");
  std::jthread agent = agentWritesSummary(s, "pronto\n");
  const auto before = std::chrono::steady_clock::now();
  // Only incoming is shortened; poll, stable and limit keep their defaults, so this is the wait a
  // user gets. The lower bound checks the three seconds of stillness, and the upper one that a
  // short file does not hold the swap until the limit.
  const Lines lines = swap(s.id, "outro", HandoffMode::summary, std::nullopt, std::nullopt,
                           SummaryWait{.incoming = kQuickStart});
  const auto took = std::chrono::steady_clock::now() - before;
  agent.join();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "Resumo pronto (7 bytes).");
  EXPECT_GE(took, 3s);
  EXPECT_LT(took, 60s);
}

// A stopped agent cannot be asked, so the summary mode falls back. For claude the stored
// conversation is exported and the new agent is told to summarise it, recorded as "resumo-novo".
// For fake there is no export, and the task alone goes along.
TEST_F(AgentSwap, AStoppedAgentCannotWriteASummary) {
  store::Session claude = running("claude");
  status().setNativeId(claude.id, "c0ffee");
  transcript("c0ffee");
  lifecycle().stop(claude.id);
  EXPECT_EQ(swap(claude.id, "outro", HandoffMode::summary),
            (Lines{"O agente atual não está rodando; o novo agente vai resumir a conversa exportada.",
                   "Abrindo Outro Agente…"}));
  EXPECT_EQ(readText(Handoff::conversationURL(claude.worktreePath)).rfind("# Conversa anterior: ", 0), 0u);
  EXPECT_NE(startPrompt(claude.id).find(" Antes de qualquer coisa, leia o arquivo .zunta/conversa.md"),
            std::string::npos);
  EXPECT_EQ(lastDetail(claude.id, "swap-agent"), "claude → outro (levou: resumo-novo)");

  // Created without a task, so the prompt has no "Tarefa original" sentence either.
  store::Session fake = running("fake", std::nullopt);
  lifecycle().stop(fake.id);
  EXPECT_EQ(swap(fake.id, "outro", HandoffMode::summary),
            (Lines{"O agente atual não está rodando; seguindo só com a tarefa.", "Abrindo Outro Agente…"}));
  EXPECT_EQ(
      startPrompt(fake.id),
      "Você está continuando o trabalho desta sessão, que antes estava com o agente Fake. Veja também o "
      "estado atual do código (git status e git diff) antes de seguir.");
}

TEST_F(AgentSwap, AFinishedSessionsPaneGetsNoRequest) {
  store::Session s = running("fake");
  auto tmux = tools().requireTmux("zunta");
  // Puts a command in place of what the session's pane ran, under the same tmux name, and waits
  // until tmux reports it in the foreground. Without the wait the swap could look at the pane
  // before the program has started.
  auto paneRuns = [&](const std::vector<std::string>& command, const std::string& name) {
    tmux.kill(s.tmuxName);
    tmux.newSession(s.tmuxName, s.worktreePath, command);
    return eventually([&] { return tmux.foregroundCommand(s.tmuxName).value_or("") == name; });
  };
  // The row says the agent has ended while its pane lives on, so the swap has to judge by what
  // runs in the pane: a program of the user's blocks it, a bare shell does not.
  status().transition(s.id, SessionStatus::exited, store::EventKind::exit, std::nullopt, 0);

  // The user runs something in the shell the agent left: it is not killed.
  ASSERT_TRUE(paneRuns({"/bin/sleep", "600"}, "sleep"));
  const store::Session before = reload(s.id);
  try {
    swap(s.id, "outro", HandoffMode::summary);
    ADD_FAILURE();
  } catch (const foundation::ZuntaError& e) {
    EXPECT_EQ(std::string(e.what()),
              "O terminal da sessão " + s.name +
                  " está rodando sleep. Feche esse programa antes de trocar de agente.");
  }
  // The refusal must come before any write, so the whole row is compared.
  EXPECT_EQ(reload(s.id), before);
  EXPECT_TRUE(hasTmuxSession(s.tmuxName));

  // The login shell alone: no request typed into it, and the new agent takes its place.
  ASSERT_TRUE(paneRuns({"/bin/sh"}, "sh"));
  EXPECT_EQ(swap(s.id, "outro", HandoffMode::summary),
            (Lines{"O agente atual não está rodando; seguindo só com a tarefa.", "Abrindo Outro Agente…"}));
  EXPECT_EQ(countEvents(s.id, "handoff-request"), 0);
  EXPECT_TRUE(eventually([&] { return paneArguments(s.id).find("--prompt-file") != std::string::npos; }));
}

// Calls prepareHandoff directly, without a swap, so both sessions keep their agents and serve
// several cases. The returned mode says what was really carried, which differs from the one asked
// for when the export is not available or the summary does not arrive.
TEST_F(AgentSwap, TheConversationIsExportedOnlyForClaudeCode) {
  store::Session claude = running("claude");
  status().setNativeId(claude.id, "c0ffee");
  // prepareHandoff is handed the row itself, and the earlier copy lacks the native id that the
  // export needs.
  claude = reload(claude.id);
  transcript("c0ffee");
  store::Session fake = running("fake");
  const auto tmux = tools().requireTmux("zunta");
  const SummaryWait shortWait{.poll = 20ms, .stable = 100ms, .limit = 300ms};
  const std::string asking = "Pedindo ao agente atual o resumo em .zunta/handoff.md…";
  const std::string timedOut = "O resumo não ficou pronto em 10 minutos; seguindo só com a tarefa.";
  struct Case {
    const store::Session& session;
    HandoffMode mode;
    // Passed on as it stands, so the case of an agent that is not running needs no session to be
    // stopped.
    bool live;
    Lines progress;
    HandoffMode carried;
  };
  const Case cases[] = {
      {claude,
       HandoffMode::transcript,
       true,
       {"Conversa exportada para .zunta/handoff.md"},
       HandoffMode::transcript},
      {claude,
       HandoffMode::receiverSummary,
       true,
       {"Conversa exportada para .zunta/conversa.md; o novo agente escreve o resumo."},
       HandoffMode::receiverSummary},
      {fake,
       HandoffMode::transcript,
       true,
       {"Exportação da conversa só existe para o Claude Code; pedindo um resumo ao agente.", asking,
        timedOut},
       HandoffMode::none},
      {fake,
       HandoffMode::receiverSummary,
       true,
       {"Exportação da conversa só existe para o Claude Code; pedindo o resumo ao agente atual.", asking,
        timedOut},
       HandoffMode::none},
      {fake,
       HandoffMode::transcript,
       false,
       {"Exportação da conversa só existe para o Claude Code; pedindo um resumo ao agente.",
        "O agente atual não está rodando; seguindo só com a tarefa."},
       HandoffMode::none},
      {fake, HandoffMode::none, true, {}, HandoffMode::none},
  };
  for (const auto& c : cases) {
    Lines lines;
    const HandoffMode carried = lifecycle().prepareHandoff(
        c.session, c.mode, c.live, tmux, [&](const std::string& line) { lines.push_back(line); }, shortWait);
    EXPECT_EQ(lines, c.progress) << c.session.agent << " " << rawValue(c.mode);
    EXPECT_EQ(carried, c.carried) << c.session.agent << " " << rawValue(c.mode);
  }
  const std::string exported = readText(Handoff::url(claude.worktreePath));
  // The first case wrote handoff.md and the second conversa.md. Equal contents show that the two
  // modes share one export and that the second left the first file alone.
  EXPECT_EQ(exported, readText(Handoff::conversationURL(claude.worktreePath)));
  EXPECT_EQ(exported, "# Conversa anterior: " + claude.name +
                          "\n\nExportada pelo Zunta da sessão do Claude Code c0ffee.\n\n## Você\ncorrija o "
                          "login\n\n## Claude\nFeito.\n");
  EXPECT_FALSE(std::filesystem::exists(Handoff::conversationURL(fake.worktreePath)));
  // For an agent without an export the call reports false.
  EXPECT_FALSE(lifecycle().exportTranscript(fake, Handoff::conversationURL(fake.worktreePath)));
}

TEST_F(AgentSwap, NothingChangesWhenTheNewAgentCannotStart) {
  store::Session s = running("fake", "tarefa", "casa");
  const auto eventsBefore = events(s.id).size();
  struct Case {
    std::string agent;
    std::optional<std::string> provider;
    std::string message;
  };
  const Case cases[] = {
      {"nao-existe", std::nullopt, "Agente desconhecido: nao-existe"},
      {"outro", "nao-existe", "Provider desconhecido: nao-existe"},
      {"codex", "casa", "O provider casa não está liberado para o agente codex (campo agents)"},
      {"sumido", std::nullopt, "programa-sumido não encontrado no PATH.\nInstalar: apt install sumido"},
  };
  // All cases share one session, which works because each failure must leave it as it was. They
  // cover the agent's name, the provider's name, the pairing of the two and the program itself,
  // each stopped before the running agent is asked for anything.
  for (const auto& c : cases) {
    try {
      swap(s.id, c.agent, HandoffMode::summary, c.provider);
      ADD_FAILURE() << c.agent;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(reload(s.id), s) << c.agent;
    EXPECT_EQ(events(s.id).size(), eventsBefore) << c.agent;
    EXPECT_TRUE(hasTmuxSession(s.tmuxName)) << c.agent;
    EXPECT_EQ(typed(s.id), "") << "nothing was asked of the agent";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(s.worktreePath) / ".zunta"));
  }
}

// headroom is kept from codex to claude and dropped for outro. The session is created by hand
// because running() has no way to set a compressor.
TEST_F(AgentSwap, TheCompressorStaysOnlyWhenItServesTheNewAgent) {
  if (!repositoryProject) repositoryProject = project(makeRepository("repo"));
  auto r = request(*repositoryProject, "tarefa");
  r.agent = "codex";
  r.compressor = "headroom";
  store::Session s = lifecycle().create(r);
  swap(s.id, "claude", HandoffMode::none);
  EXPECT_EQ(reload(s.id).compressor, "headroom");
  swap(s.id, "outro", HandoffMode::none);
  EXPECT_EQ(reload(s.id).compressor, std::nullopt);
}

TEST_F(AgentSwap, ASessionOfTheUsersTmuxServerMovesToTheProgramsOwn) {
  store::Session s = running("fake");
  const auto userServer = tools().requireTmux("default");
  userServer.newSession("sessao-antiga", s.worktreePath, {"/bin/sleep", "600"});
  // Points the row at the session on the other server, so the swap has to end one server's session
  // and open the new one on another.
  lifecycle().update(s.id, [](store::Session& row) {
    row.tmuxServer = "default";
    row.tmuxName = "sessao-antiga";
    row.tmuxSocket.reset();  // as the importer leaves it
  });
  swap(s.id, "outro", HandoffMode::none);
  EXPECT_FALSE(userServer.hasSession("sessao-antiga"));
  const store::Session after = reload(s.id);
  EXPECT_EQ(after.tmuxServer, "zunta");
  // The new name is derived from the id, "zunta_" and its first eight characters; the old
  // session's name is not carried over.
  EXPECT_EQ(after.tmuxName, "zunta_" + s.id.substr(0, 8));
  EXPECT_TRUE(hasTmuxSession(after.tmuxName));
  userServer.tmux({"kill-server"});
}

// The prompt is an opening naming the old agent, a middle that depends on what was carried, and an
// ending with the task and the advice to read the code. Only the middle varies between the modes.
TEST_F(AgentSwap, TheFirstPromptByWhatWasCarried) {
  store::Session s = running("fake", "fazer X");
  const std::string start =
      "Você está continuando o trabalho desta sessão, que antes estava com o agente Fake.";
  const std::string end =
      " Tarefa original: fazer X Veja também o estado atual do código (git status e git diff) "
      "antes de seguir.";
  const std::pair<HandoffMode, std::string> cases[] = {
      {HandoffMode::summary,
       " Leia primeiro o arquivo .zunta/handoff.md: é um resumo escrito por ele, com comandos, decisões e "
       "próximos passos."},
      {HandoffMode::transcript,
       " Leia primeiro o arquivo .zunta/handoff.md: é a conversa anterior completa."},
      {HandoffMode::receiverSummary, " " + std::string(Handoff::receiverRequest())},
      {HandoffMode::none, ""},
  };
  for (const auto& [mode, middle] : cases)
    EXPECT_EQ(lifecycle().handoffPrompt(s, "fake", mode), start + middle + end) << rawValue(mode);
  // An empty task counts as no task and its sentence is left out. "apagado" has no template, so
  // the prompt falls back to the id in place of a display name; a session whose agent was removed
  // from the configuration can still be handed over.
  s.prompt = "";
  EXPECT_EQ(
      lifecycle().handoffPrompt(s, "apagado", HandoffMode::none),
      "Você está continuando o trabalho desta sessão, que antes estava com o agente apagado. Veja também "
      "o estado atual do código (git status e git diff) antes de seguir.");
}

}  // namespace
}  // namespace zunta::session::testing
