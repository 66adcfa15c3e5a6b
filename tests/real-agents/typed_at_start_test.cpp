// `zunta msg` the moment a session is created and the moment it is resumed, for each agent of the tier:
// the text waits for the agent to read its terminal and reaches the model, and the first turn after
// the resume shows working, then idle.
#include <gtest/gtest.h>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

struct TierAgent {
  std::string id;
  std::vector<std::string> options;  // provider and model
  std::string endpoint;
  bool resumesItsConversation;  // OpenCode has no id of the conversation to resume
};

std::ostream& operator<<(std::ostream& out, const TierAgent& agent) {
  return out << agent.id;
}

class TypedIntoAStartingAgent : public RealAgentTest, public ::testing::WithParamInterface<TierAgent> {
 protected:
  // The statuses recorded after the last event of `kind`.
  std::vector<std::string> statusesAfter(const std::string& id, const std::string& kind) const {
    const std::vector<std::string> all = statusEvents(id);
    std::vector<std::string> after;
    for (const auto& event : all) {
      if (event.rfind(kind + ":", 0) == 0) {
        after.clear();
        continue;
      }
      after.push_back(event.substr(event.find(':') + 1));
    }
    return after;
  }
};

TEST_P(TypedIntoAStartingAgent, AMessageRightAfterNewAndAfterResumeReachesTheModel) {
  const TierAgent& agent = GetParam();
  const std::string id = newTrustedSession(agent.id, agent.options);
  ASSERT_FALSE(id.empty());
  const std::string shortId = id.substr(0, 8);

  auto sent = zunta({"msg", shortId, "zunta-primeira diga oi"});
  ASSERT_EQ(sent.status, 0) << sent.err << "\n" << pane(id);
  EXPECT_TRUE(step(
      agent.id + ": msg logo após new -> modelo",
      [&] { return requestsWith(agent.endpoint, "zunta-primeira") > 0; }, 60s))
      << pane(id);
  EXPECT_TRUE(step(
      agent.id + ": primeira resposta -> ocioso",
      [&] { return status(id) == "idle" && pane(id).find("oi, aqui é o stand-in.") != std::string::npos; },
      60s))
      << status(id) << "\n"
      << pane(id);

  ASSERT_EQ(zunta({"stop", shortId}).status, 0);
  ASSERT_TRUE(waitFor([&] { return processesOf(id).empty(); }, 15s));
  ASSERT_EQ(zunta({"resume", shortId}).status, 0);
  sent = zunta({"msg", shortId, "zunta-segunda diga oi"});
  ASSERT_EQ(sent.status, 0) << sent.err << "\n" << pane(id);
  EXPECT_TRUE(step(
      agent.id + ": msg logo após resume -> modelo",
      [&] { return requestsWith(agent.endpoint, "zunta-segunda") > 0; }, 60s))
      << pane(id);
  if (agent.resumesItsConversation) {
    for (const auto& request : api->requests()) {
      const std::string body = request["body"].dump();
      if (request.value("path", "") == agent.endpoint && body.find("zunta-segunda") != std::string::npos) {
        EXPECT_NE(body.find("zunta-primeira"), std::string::npos)
            << "the resumed conversation holds the first turn";
      }
    }
  }
  // The first turn after the resume: working, then idle (or review), like any other.
  EXPECT_TRUE(step(
      agent.id + ": turno após resume -> trabalhando -> ocioso",
      [&] {
        const auto after = statusesAfter(id, "agent-resume");
        bool worked = false;
        for (const auto& s : after) {
          if (s == "working") worked = true;
          if (worked && (s == "idle" || s == "review")) return status(id) == s;
        }
        return false;
      },
      60s))
      << ::testing::PrintToString(statusEvents(id)) << "\n"
      << pane(id);
  ASSERT_EQ(zunta({"stop", shortId}).status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Tier, TypedIntoAStartingAgent,
    ::testing::Values(TierAgent{"claude", {}, "/v1/messages", true},
                      TierAgent{"codex", {}, "/v1/responses", true},
                      TierAgent{"opencode", {}, "/v1/chat/completions", false},
                      TierAgent{"gemini",
                                {"-p", "google-gemini", "-m", "gemini-stand-in"},
                                "/v1beta/models/gemini-stand-in:streamGenerateContent",
                                true},
                      TierAgent{
                          "qwen", {"-p", "openai", "-m", "gpt-stand-in"}, "/v1/chat/completions", true}),
    [](const ::testing::TestParamInfo<TierAgent>& info) { return info.param.id; });

}  // namespace
}  // namespace zunta::testing
