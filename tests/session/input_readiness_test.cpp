// When zunta may type into an agent's pane: the rules over one look, and a message into a real pane
// whose program loads in line mode, never reads keys, or asks a question.
#include "session/input_readiness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "foundation/zunta_error.h"
#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/project_record.h"
#include "store/session_record.h"

namespace zunta::session {
namespace {

using namespace std::chrono_literals;
using store::SessionStatus;
using zunta::testing::eventually;
using zunta::testing::failure;
using zunta::testing::readText;

PaneLook look(std::optional<bool> readsKeys, const std::string& screen, std::optional<bool> readsLine = {}) {
  return PaneLook::of(screen, readsKeys, readsLine);
}

TEST(InputReadiness, OneLookAtThePane) {
  config::AgentDefinition agent;
  agent.waiting = "Trust this folder\\?";
  agent.busy = "esc to cancel";
  agent.ready = "Type your message";
  const InputReadiness rules(agent);
  const std::string input = "Gemini CLI\n> Type your message";
  const std::string question = "Trust this folder?\n● 1. Trust folder";
  struct Case {
    const char* what;
    PaneLook look;
    bool settled;
    Readiness expected;
  };
  const Case cases[] = {
      {"its input line, settled", look(true, input), true, Readiness::ready},
      {"still in line mode", look(false, input), true, Readiness::starting},
      {"in line mode, reading nothing", look(false, input, false), true, Readiness::starting},
      {"in line mode, waiting for a line", look(false, input, true), true, Readiness::ready},
      {"terminal unreadable", look(std::nullopt, input, true), true, Readiness::starting},
      {"nothing drawn", look(true, "\n\n"), true, Readiness::starting},
      {"still drawing", look(true, input), false, Readiness::starting},
      {"drawing, but at work", look(true, input + "\n⠋ Thinking (esc to cancel, 3s)"), false,
       Readiness::ready},
      {"no input line yet", look(true, "Gemini CLI\nInitializing..."), true, Readiness::starting},
      {"a question", look(true, question), true, Readiness::asking},
      {"a question being drawn", look(true, question), false, Readiness::asking},
      {"a question in line mode", look(false, question, true), true, Readiness::asking},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.judge(c.look, c.settled), c.expected) << c.what;
  EXPECT_EQ(rules.question(look(true, question)), "Trust this folder?");

  // Without patterns, any settled screen of a program reading keys will do, and a program that reads
  // lines may show nothing at all.
  const InputReadiness plain(config::AgentDefinition{});
  EXPECT_EQ(plain.judge(look(true, "$ "), true), Readiness::ready);
  EXPECT_EQ(plain.judge(look(true, "$ "), false), Readiness::starting);
  EXPECT_EQ(plain.judge(look(false, "", true), true), Readiness::ready);
}

TEST(InputReadiness, TheExaminedLinesAreTheLastFifteenNonEmptyOnes) {
  std::string capture;
  for (int i = 1; i <= 20; ++i) capture += "linha " + std::to_string(i) + "\n\n";
  const PaneLook seen = PaneLook::of(capture, true);
  ASSERT_EQ(seen.lines.size(), PaneLook::kExaminedLines);
  EXPECT_EQ(seen.lines.front(), "linha 6");
  EXPECT_EQ(seen.lines.back(), "linha 20");
  EXPECT_EQ(seen.screen.rfind("linha 6\nlinha 7\n", 0), 0u);
}

// A session of an agent watched from its screen, whose pane runs `script` (bash) in its folder under
// the agent's name: the supervisor's pane never shows a shell while its agent runs.
class MessageIntoAPane : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    zunta::testing::writeText(paths.configDir / "agents.toml",
                              "[agents.tela]\nname = \"Tela\"\ncmd = \"tela\"\nstatus = \"silence\"\n"
                              "waiting = 'Confia nesta pasta\\?|\\(Y/n\\)'\n"
                              "[agents.casca]\nname = \"Casca\"\ncmd = \"/bin/sh -i\"\nstatus = \"none\"\n");
    input = {20ms, 200ms, 2000ms};
    rewire();
  }

  store::Session paneSession(const std::string& script, SessionStatus status = SessionStatus::idle) {
    auto r = request(project(makeFolder("pasta" + std::to_string(++panes))), "tarefa");
    r.agent = "tela";
    r.useWorktree = false;
    r.startNow = false;
    const store::Session created = lifecycle().create(r);
    work = created.worktreePath;
    zunta::testing::writeText(std::filesystem::path(work) / "agente.sh", script);
    // bash under the agent's name, so that the pane never shows a shell in its foreground
    std::filesystem::create_symlink("/bin/bash", std::filesystem::path(work) / "tela");
    tmuxRun({"new-session", "-d", "-s", created.tmuxName, "-x", "200", "-y", "50", "-c", work, work + "/tela",
             "agente.sh"});
    SessionFixture::status().transition(created.id, status, store::EventKind::watch, std::nullopt,
                                        std::nullopt);
    return reload(created.id);
  }
  std::string received() const { return readText(std::filesystem::path(work) / "received"); }
  bool exists(const std::string& file) const {
    return std::filesystem::exists(std::filesystem::path(work) / file);
  }

  std::string work;
  int panes = 0;
};

// Each screen, and what a message typed into it becomes.
TEST_F(MessageIntoAPane, WhatAMessageMeetsOnTheScreen) {
  const std::string raw = "stty raw -echo; printf '\\033[?2004h> \\n'; exec cat > received\n";
  struct Case {
    const char* what;
    std::string script;
    SessionStatus status;
    std::string received;  // what the agent got; empty: the message is refused
    std::string error;     // the refusal, after the session's name
  };
  const Case cases[] = {
      // Loading in line mode for a second; what was typed meanwhile is dropped, as full-screen agents do.
      {"a full-screen agent still loading",
       "printf 'Agente v1\\ncarregando\\n'; sleep 1; stty -icanon -echo min 0 time 1; cat > dropped; "
       "stty min 1 time 0; printf '> \\n'; exec cat > received\n",
       SessionStatus::idle, "revise os testes\n", ""},
      {"a program that reads lines", "while read -r l; do printf '%s\\n' \"$l\" >> received; done\n",
       SessionStatus::idle, "revise os testes\n", ""},
      {"a program that never reads its terminal", "printf 'Agente v1\\n'; exec sleep 600\n",
       SessionStatus::idle, "", " não ficou pronto para receber texto em 2 s; nada foi enviado."},
      {"a menu question",
       "stty raw -echo; printf 'Confia nesta pasta?\\n❯ 1. Sim\\n  2. Não\\n'; exec cat > received\n",
       SessionStatus::idle, "",
       " está esperando uma resposta na tela (\"Confia nesta pasta?\"); nada foi enviado. Responda com zunta "
       "attach "},
      {"an agent that has exited", raw, SessionStatus::exited, "",
       " não está rodando (encerrado); nada foi enviado."},
      {"a session in error", raw, SessionStatus::error, "", " não está rodando (erro); nada foi enviado."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const store::Session s = paneSession(c.script, c.status);
    if (c.received.empty()) {
      const auto error = failure([&] { lifecycle().message(s.id, "revise os testes", true); });
      EXPECT_EQ(error.kind(), foundation::ZuntaError::Kind::invalid);
      EXPECT_EQ(error.message().rfind("O agente da sessão " + s.name + c.error, 0), 0u) << error.message();
      EXPECT_EQ(countEvents(s.id, "message"), 0);
      std::this_thread::sleep_for(300ms);
      EXPECT_EQ(received(), "");
    } else {
      lifecycle().message(s.id, "revise os testes", true);
      EXPECT_TRUE(eventually([&] { return received() == c.received; })) << received();
      EXPECT_EQ(readText(std::filesystem::path(work) / "dropped"), "");
      EXPECT_EQ(countEvents(s.id, "message"), 1);
    }
    tmuxRun({"kill-session", "-t", "=" + s.tmuxName});
  }
}

// The agent gone, its supervisor leaves the user's shell in the pane: a message would run there.
TEST_F(MessageIntoAPane, NothingIsTypedIntoTheShellAnAgentLeftBehind) {
  auto r = request(project(makeFolder("pasta")), "tarefa");
  r.agent = "tela";
  r.useWorktree = false;
  r.startNow = false;
  const store::Session s = lifecycle().create(r);
  work = s.worktreePath;
  tmuxRun({"new-session", "-d", "-s", s.tmuxName, "-x", "200", "-y", "50", "-c", work, "/bin/sh"});
  status().transition(s.id, SessionStatus::idle, store::EventKind::watch, std::nullopt, std::nullopt);
  const auto error = failure([&] { lifecycle().message(s.id, "touch x", true); });
  EXPECT_EQ(error.message(), "O agente da sessão " + s.name +
                                 " não está rodando: o terminal voltou ao shell; nada foi enviado.");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(exists("x"));

  // An agent of the user's own that is itself a shell, named by its path, takes the command.
  r.agent = "casca";
  const store::Session shell = lifecycle().create(r);
  tmuxRun({"new-session", "-d", "-s", shell.tmuxName, "-x", "200", "-y", "50", "-c", work, "/bin/sh"});
  status().transition(shell.id, SessionStatus::idle, store::EventKind::watch, std::nullopt, std::nullopt);
  lifecycle().message(shell.id, "touch y", true);
  EXPECT_TRUE(eventually([&] { return exists("y"); }));
}

TEST_F(MessageIntoAPane, ASessionStillStartingIsTypedToOnceItHasStarted) {
  const store::Session s =
      paneSession("stty -icanon -echo; printf '> \\n'; exec cat > received\n", SessionStatus::starting);
  std::thread started([&] {
    std::this_thread::sleep_for(500ms);
    status().transition(s.id, SessionStatus::idle, store::EventKind::agentStart, std::nullopt, std::nullopt);
  });
  const auto before = std::chrono::steady_clock::now();
  lifecycle().message(s.id, "oi", true);
  const auto waited = std::chrono::steady_clock::now() - before;
  started.join();
  EXPECT_GE(waited, 500ms);
  EXPECT_TRUE(eventually([&] { return received() == "oi\n"; })) << received();
}

TEST_F(MessageIntoAPane, ATaskWaitsForTheQuestionToGoThenFails) {
  const store::Session s =
      paneSession("stty -icanon -echo; printf 'Confia nesta pasta?\\n'; exec cat > received\n");
  const auto tmux = *tools().tmux(s.tmuxServer);
  const auto error = failure([&] { waitForInput(*service, s, tmux, Typed::task, input); });
  EXPECT_EQ(error.message(), "O agente da sessão " + s.name +
                                 " está esperando uma resposta na tela (\"Confia nesta pasta?\"); nada foi "
                                 "enviado. Responda com zunta attach " +
                                 s.shortId() + " e tente de novo.");
  EXPECT_EQ(received(), "");
}

// An agent whose input line shows what is typed, and which, once the text is sent, asks right below
// it: neither Enter pressed again nor any other key may answer that, whether or not its pattern knows
// the question. Every Enter outside a paste is recorded in "enters".
TEST_F(MessageIntoAPane, NoKeyAnswersAQuestionDrawnAfterThePaste) {
  const std::string asksAfterTheText =
      "stty raw -echo; printf '\\033[?2004h> '\n"
      "pasting=0\n"
      "while IFS= read -r -s -d '' -N1 key; do\n"
      "  printf '%s' \"$key\" >> received\n"
      "  if [ \"$key\" = $'\\033' ]; then\n"
      "    IFS= read -r -s -N5 seq; printf '%s' \"$seq\" >> received\n"
      "    case \"$seq\" in '[200~') pasting=1 ;; '[201~') pasting=0 ;; esac\n"
      // bash's read takes a carriage return for a line feed.
      "  elif [ \"$key\" = $'\\n' ] && [ $pasting = 0 ]; then\n"
      "    echo enter >> enters; printf '\\r\\n%s\\r\\n' \"$QUESTION\"\n"
      "  elif [ \"$key\" = $'\\n' ]; then printf '\\r\\n'\n"
      "  else printf '%s' \"$key\"; fi\n"
      "done\n";
  const std::string text = "uma tarefa longa o bastante para ser colada: " + std::string(100, 'x') +
                           "\nsegunda linha que termina assim";
  for (const char* question : {"Do you want to run rm -rf build? (Y/n)", "Run rm -rf build? [yes]"}) {
    SCOPED_TRACE(question);
    const store::Session s = paneSession("QUESTION='" + std::string(question) + "'\n" + asksAfterTheText);
    lifecycle().message(s.id, text, true);
    EXPECT_TRUE(eventually([&] { return exists("enters"); })) << received();
    std::this_thread::sleep_for(2s);  // longer than the retries take
    EXPECT_EQ(readText(std::filesystem::path(work) / "enters"), "enter\n");
    tmuxRun({"kill-session", "-t", "=" + s.tmuxName});
    std::filesystem::remove(std::filesystem::path(work) / "enters");
  }
}

// Texts sent at the same moment arrive one by one, each whole and with its own Enter.
TEST_F(MessageIntoAPane, TextsSentTogetherArriveOneByOne) {
  input.limit = 20s;  // each waits for those before it
  rewire();
  const store::Session s = paneSession("stty raw -echo; printf '\\033[?2004h> \\n'; exec cat > received\n");
  std::vector<std::thread> senders;
  for (int i = 1; i <= 4; ++i) {
    senders.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      lifecycle().message(s.id, "mensagem-" + n + " primeira linha\nmensagem-" + n + " segunda linha", true);
    });
  }
  for (auto& sender : senders) sender.join();
  auto enters = [](const std::string& got) {
    std::size_t count = 0;
    for (std::size_t at = got.find("\x1b[201~\r"); at != std::string::npos;
         at = got.find("\x1b[201~\r", at + 1))
      ++count;
    return count;
  };
  EXPECT_TRUE(eventually([&] { return enters(received()) >= 4; })) << received();
  const std::string got = received();
  for (int i = 1; i <= 4; ++i) {
    const std::string n = std::to_string(i);
    // tmux pastes a line feed as a carriage return.
    const std::string whole =
        "\x1b[200~mensagem-" + n + " primeira linha\rmensagem-" + n + " segunda linha\x1b[201~\r";
    EXPECT_NE(got.find(whole), std::string::npos) << n << ": " << got;
  }
  EXPECT_EQ(std::count(got.begin(), got.end(), '\r'), 8) << got;
}

}  // namespace
}  // namespace zunta::session
