// When zunta may type into an agent's pane: the rules over one look, and a message into a real pane
// whose program loads in line mode, never reads keys, or asks a question.
#include "session/input_readiness.h"

#include <gtest/gtest.h>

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

PaneLook look(std::optional<bool> readsKeys, const std::string& screen) {
  return PaneLook::of(screen, readsKeys);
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
    Typed typed;
    Readiness expected;
  };
  const Case cases[] = {
      {"its input line, settled", look(true, input), true, Typed::task, Readiness::ready},
      {"still in line mode", look(false, input), true, Typed::message, Readiness::starting},
      {"terminal unreadable", look(std::nullopt, input), true, Typed::message, Readiness::starting},
      {"nothing drawn", look(true, "\n\n"), true, Typed::message, Readiness::starting},
      {"still drawing", look(true, input), false, Typed::message, Readiness::starting},
      {"drawing, but at work", look(true, input + "\n⠋ Thinking (esc to cancel, 3s)"), false, Typed::task,
       Readiness::ready},
      {"no input line yet", look(true, "Gemini CLI\nInitializing..."), true, Typed::task,
       Readiness::starting},
      {"a question holds a task", look(true, question), true, Typed::task, Readiness::asking},
      {"even in line mode", look(false, question), true, Typed::task, Readiness::asking},
      {"a message answers it", look(true, question), true, Typed::message, Readiness::ready},
      {"once it is drawn whole", look(true, question), false, Typed::message, Readiness::starting},
  };
  for (const Case& c : cases) EXPECT_EQ(rules.judge(c.look, c.settled, c.typed), c.expected) << c.what;
  EXPECT_EQ(rules.question(look(true, question)), "Trust this folder?");

  // Without patterns, any settled screen of a program reading keys will do.
  const InputReadiness plain(config::AgentDefinition{});
  EXPECT_EQ(plain.judge(look(true, "$ "), true, Typed::task), Readiness::ready);
  EXPECT_EQ(plain.judge(look(true, "$ "), false, Typed::task), Readiness::starting);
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

// A session of an agent watched from its screen, whose pane runs `script` (sh) in its folder.
class MessageIntoAPane : public testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    zunta::testing::writeText(paths.configDir / "agents.toml",
                              "[agents.tela]\nname = \"Tela\"\ncmd = \"tela\"\nstatus = \"silence\"\n"
                              "waiting = 'Confia nesta pasta\\?'\n");
    input = {20ms, 200ms, 2000ms};
    rewire();
  }

  store::Session paneSession(const std::string& script, SessionStatus status = SessionStatus::idle) {
    auto r = request(project(makeFolder("pasta")), "tarefa");
    r.agent = "tela";
    r.useWorktree = false;
    r.startNow = false;
    const store::Session created = lifecycle().create(r);
    work = created.worktreePath;
    tmuxRun({"new-session", "-d", "-s", created.tmuxName, "-x", "200", "-y", "50", "-c", work, "/bin/sh",
             "-c", script});
    SessionFixture::status().transition(created.id, status, store::EventKind::watch, std::nullopt,
                                        std::nullopt);
    return reload(created.id);
  }
  std::string received() const { return readText(std::filesystem::path(work) / "received"); }

  std::string work;
};

TEST_F(MessageIntoAPane, WaitsUntilTheAgentReadsKeysAndItsScreenSettles) {
  // Loading in line mode for a second; what was typed meanwhile is dropped, as full-screen agents do.
  const store::Session s = paneSession(
      "printf 'Agente v1\\ncarregando\\n'; sleep 1; stty -icanon -echo min 0 time 1; cat > dropped; "
      "stty min 1 time 0; printf '> \\n'; exec cat > received");
  lifecycle().message(s.id, "revise os testes", true);
  EXPECT_TRUE(eventually([&] { return received() == "revise os testes\n"; })) << received();
  EXPECT_EQ(readText(std::filesystem::path(work) / "dropped"), "");
  EXPECT_EQ(countEvents(s.id, "message"), 1);
}

TEST_F(MessageIntoAPane, AnAgentThatNeverReadsKeysGetsNothingAndNoEvent) {
  const store::Session s = paneSession("printf 'Agente v1\\n'; exec sleep 600");
  const auto error = failure([&] { lifecycle().message(s.id, "oi", true); });
  EXPECT_EQ(error.kind(), foundation::ZuntaError::Kind::invalid);
  EXPECT_EQ(error.message(), "O agente da sessão " + s.name +
                                 " não ficou pronto para receber texto em 2 s; nada foi enviado.");
  EXPECT_EQ(countEvents(s.id, "message"), 0);
}

TEST_F(MessageIntoAPane, ASessionStillStartingIsTypedToOnceItHasStarted) {
  const store::Session s =
      paneSession("stty -icanon -echo; printf '> \\n'; exec cat > received", SessionStatus::starting);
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

TEST_F(MessageIntoAPane, AMessageMayAnswerAQuestionATaskNever) {
  const store::Session s =
      paneSession("stty -icanon -echo; printf 'Confia nesta pasta?\\n'; exec cat > received");
  const auto tmux = *tools().tmux(s.tmuxServer);
  const auto error = failure([&] { waitForInput(*service, s, tmux, Typed::task, input); });
  EXPECT_EQ(error.message(), "O agente da sessão " + s.name +
                                 " está esperando uma resposta na tela (\"Confia nesta pasta?\"); nada foi "
                                 "enviado. Responda com zunta attach " +
                                 s.shortId() + " e tente de novo.");
  lifecycle().message(s.id, "sim", true);
  EXPECT_TRUE(eventually([&] { return received() == "sim\n"; })) << received();
}

}  // namespace
}  // namespace zunta::session
