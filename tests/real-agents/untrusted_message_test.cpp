// `zunta msg` the moment a session is created in a repository the agent has never trusted: the
// agent's first screen asks whether to trust the folder, and Enter would pick the highlighted choice
// (Claude's is "No, exit"). The message is refused with the question and `zunta attach`; nothing is
// typed, the agent still asks, trusts nothing and has sent the model nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

struct UntrustedAgent {
  std::string id;
  std::vector<std::string> options;  // provider and model
  std::string endpoint;
  fs::path trustFile;   // where the agent keeps what it trusts, relative to the sandbox's root
  std::string trusted;  // what that file holds, blanks left out, once the agent trusts a folder
};

class MessageAtTheTrustQuestion : public RealAgentTest,
                                  public ::testing::WithParamInterface<UntrustedAgent> {};

TEST_P(MessageAtTheTrustQuestion, IsRefusedWithNothingTyped) {
  const UntrustedAgent& agent = GetParam();
  if (agent.id == "codex") codexOnStandIn(false);
  if (agent.id == "gemini") geminiOnStandIn();
  const fs::path trust = sandbox->root() / agent.trustFile;
  std::vector<std::string> args{"-a", agent.id};
  args.insert(args.end(), agent.options.begin(), agent.options.end());
  const std::string id = newSession(args);
  ASSERT_FALSE(id.empty());
  const std::string shortId = id.substr(0, 8);

  const auto sent = zunta({"msg", shortId, "zunta-intrusa diga oi"});
  EXPECT_EQ(sent.status, 1) << sent.out << "\n" << pane(id);
  EXPECT_NE(sent.err.find("está esperando uma resposta na tela"), std::string::npos) << sent.err;
  EXPECT_NE(sent.err.find("Responda com zunta attach " + shortId), std::string::npos) << sent.err;
  EXPECT_EQ(sandbox->sql("SELECT count(*) FROM event WHERE sessionId = ? AND kind = 'message'", id), "0");

  std::this_thread::sleep_for(3s);  // what a typed Enter would have set off
  EXPECT_EQ(status(id), "waiting") << pane(id);
  EXPECT_FALSE(processesOf(id).empty());
  EXPECT_EQ(pane(id).find("zunta-intrusa"), std::string::npos) << pane(id);
  EXPECT_EQ(requestsWith(agent.endpoint, "zunta-intrusa"), 0);
  std::string kept = readText(trust);
  std::erase_if(kept, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(kept.find(agent.trusted), std::string::npos) << "the agent trusted nothing: " << kept;
  ASSERT_EQ(zunta({"stop", shortId}).status, 0);
  EXPECT_TRUE(waitFor([&] { return processesOf(id).empty(); }, 15s));
}

INSTANTIATE_TEST_SUITE_P(
    Tier, MessageAtTheTrustQuestion,
    ::testing::Values(
        UntrustedAgent{
            "claude", {}, "/v1/messages", "claude/.claude.json", "\"hasTrustDialogAccepted\":true"},
        UntrustedAgent{"codex", {}, "/v1/responses", "codex/config.toml", "trust_level"},
        UntrustedAgent{"gemini",
                       {"-p", "google-gemini", "-m", "gemini-stand-in"},
                       "/v1beta/models/gemini-stand-in:streamGenerateContent",
                       "home/.gemini/trustedFolders.json",
                       "TRUST_FOLDER"}),
    [](const ::testing::TestParamInfo<UntrustedAgent>& info) { return info.param.id; });

}  // namespace
}  // namespace zunta::testing
