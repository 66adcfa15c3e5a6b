// OpenCode and Codex started by zunta: each reaches idle after the first reply of its own stand-in
// API, and once stopped nothing of it is left running, a background server included.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

class OtherAgents : public RealAgentTest {
 protected:
  // Starts the agent with a task, waits for idle after the stand-in's reply, stops it.
  void startReplyAndStop(const std::string& agent, const std::string& endpoint) {
    const std::string id = newSession({"-a", agent, "diga oi"});
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(step(
        agent + ": primeira resposta -> ocioso",
        [&] { return status(id) == "idle" && pane(id).find("oi, aqui é o stand-in.") != std::string::npos; },
        60s))
        << status(id) << "\n"
        << pane(id);
    bool asked = false;
    for (const auto& request : api->requests()) asked = asked || request.value("path", "") == endpoint;
    EXPECT_TRUE(asked) << endpoint;
    EXPECT_FALSE(processesOf(id).empty());

    ASSERT_EQ(zunta({"stop", id.substr(0, 8)}).status, 0);
    EXPECT_TRUE(step(
        agent + ": stop -> nenhum processo", [&] { return processesOf(id).empty(); }, 15s))
        << processesOf(id).size();
  }
};

TEST_F(OtherAgents, OpenCodeAnswersAndEndsWithItsSession) {
  opencodeOnStandIn();
  startReplyAndStop("opencode", "/v1/chat/completions");
}

TEST_F(OtherAgents, CodexAnswersAndLeavesNoDaemon) {
  codexOnStandIn();
  startReplyAndStop("codex", "/v1/responses");
  // Its background server would have copied itself here.
  EXPECT_FALSE(fs::exists(sandbox->root() / "codex/packages"));
}

// A repository Codex has never trusted: its question waits, and once answered the first turn, which the
// stand-in takes 3 s over, shows as working while Codex works.
TEST_F(OtherAgents, CodexsFirstTurnAfterItsTrustQuestionShowsWorking) {
  codexOnStandIn(false);
  const std::string id = newSession({"-a", "codex", "zunta-slow diga oi"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(step(
      "codex: pergunta de confiança -> esperando",
      [&] { return status(id) == "waiting" && detail(id) == "Trust this folder?"; }, 60s))
      << status(id) << "\n"
      << pane(id);
  keys(id, {"Enter"});  // "Trust and continue" comes selected
  EXPECT_TRUE(step(
      "codex: confiança aceita -> trabalhando",
      [&] { return status(id) == "working" && pane(id).find("esc to interrupt") != std::string::npos; }, 3s))
      << status(id) << " / " << detail(id).value_or("-") << "\n"
      << pane(id);
  EXPECT_TRUE(step(
      "codex: resposta -> ocioso",
      [&] { return status(id) == "idle" && pane(id).find("oi, aqui é o stand-in.") != std::string::npos; },
      30s))
      << status(id) << "\n"
      << pane(id);
  EXPECT_EQ(statusEvents(id), (std::vector<std::string>{"created:starting", "agent-start:working",
                                                        "watch:waiting", "watch:working", "watch:idle"}));
}

}  // namespace
}  // namespace zunta::testing
