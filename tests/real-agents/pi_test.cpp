// pi started by zunta on the stand-in's Anthropic API (a provider of its own models.json): its screen
// shows it at work while a slow reply streams and at rest after it, without a hook of its own; once
// stopped nothing of it is left running.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

class PiAgent : public RealAgentTest {
 protected:
  void SetUp() override {
    RealAgentTest::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists(nodeModules() / ".bin" / "pi"))
      GTEST_SKIP() << "pi não está instalado: rode scripts/setup-node";
    nlohmann::json models = {{"providers",
                              {{"standin",
                                {{"baseUrl", api->url()},
                                 {"api", "anthropic-messages"},
                                 {"apiKey", kAnthropicKey},
                                 {"models", {{{"id", "claude-sonnet-4-5"}}}}}}}}};
    writeText(sandbox->home() / ".pi/agent/models.json", models.dump());
    sandbox->set("PI_OFFLINE", "1");  // no tool downloads or version checks
  }
};

TEST_F(PiAgent, IsSeenAtWorkThenAtRestAndEndsWithItsSession) {
  const std::string id = newSession({"-a", "pi", "-m", "standin/claude-sonnet-4-5", "diga oi zunta-slow"});
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(step(
      "pi: resposta lenta -> trabalhando",
      [&] { return status(id) == "working" && pane(id).find("Working...") != std::string::npos; }, 30s))
      << status(id) << "\n"
      << pane(id);
  EXPECT_TRUE(step(
      "pi: resposta -> ocioso",
      [&] { return status(id) == "idle" && pane(id).find("oi, aqui é o stand-in.") != std::string::npos; },
      30s))
      << status(id) << " / " << detail(id).value_or("-") << "\n"
      << pane(id);
  EXPECT_GE(requestsWith("/v1/messages", "zunta-slow"), 1);

  ASSERT_EQ(zunta({"stop", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(step(
      "pi: stop -> nenhum processo", [&] { return processesOf(id).empty(); }, 15s))
      << processesOf(id).size();
}

}  // namespace
}  // namespace zunta::testing
