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
  // An OpenAI-compatible provider of OpenCode's own configuration, on the stand-in.
  nlohmann::json config = {{"$schema", "https://opencode.ai/config.json"},
                           {"model", "standin/m1"},
                           {"autoupdate", false},
                           {"share", "disabled"},
                           {"provider",
                            {{"standin",
                              {{"npm", "@ai-sdk/openai-compatible"},
                               {"name", "Stand-in"},
                               {"options", {{"baseURL", api->url() + "/v1"}, {"apiKey", "stand-in"}}},
                               {"models", {{"m1", {{"name", "Stand-in M1"}}}}}}}}}};
  writeText(sandbox->home() / ".config/opencode/opencode.json", config.dump(2));
  startReplyAndStop("opencode", "/v1/chat/completions");
}

TEST_F(OtherAgents, CodexAnswersAndLeavesNoDaemon) {
  // The Responses API of the stand-in as Codex's provider; the repository already trusted.
  writeText(sandbox->root() / "codex/config.toml",
            "model = \"gpt-stand-in\"\n"
            "model_provider = \"standin\"\n"
            "check_for_update_on_startup = false\n\n"
            "[model_providers.standin]\n"
            "name = \"Stand-in\"\n"
            "base_url = \"" +
                api->url() +
                "/v1\"\n"
                "env_key = \"STAND_IN_API_KEY\"\n"
                "wire_api = \"responses\"\n\n"
                "[analytics]\n"
                "enabled = false\n\n"
                "[projects.\"" +
                repo->path().string() + "\"]\ntrust_level = \"trusted\"\n");
  startReplyAndStop("codex", "/v1/responses");
  // Its background server would have copied itself here.
  EXPECT_FALSE(fs::exists(sandbox->root() / "codex/packages"));
}

}  // namespace
}  // namespace zunta::testing
