// The real Copilot CLI on its own provider aimed at the stand-in: a session stopped at its first screen,
// before any turn, is resumed. Copilot stores no conversation until its first turn and refuses to resume
// the id it was started with; zunta opens a new conversation that gets the session's task, and a resume
// after that turn continues the stored conversation.
#include <gtest/gtest.h>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

class CopilotCli : public RealAgentTest {
 protected:
  void SetUp() override {
    RealAgentTest::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists(nodeModules() / ".bin" / "copilot"))
      GTEST_SKIP() << "copilot não está instalado: rode scripts/setup-node";
    for (const char* name : {"GITHUB_TOKEN", "GH_TOKEN"}) sandbox->unset(name);
    copilotOnStandIn();
  }
  // Copilot asks in every new conversation whether it may trust the folder.
  bool asksForTrust(const std::string& id) {
    return status(id) == "waiting" && pane(id).find(kTrust) != std::string::npos;
  }
  int resumeMissing(const std::string& id) {
    return std::stoi(
        sandbox->sql("SELECT count(*) FROM event WHERE sessionId = ? AND kind = 'resume-missing'", id));
  }

  static constexpr const char* kTrust = "Do you trust the files in this folder?";
};

TEST_F(CopilotCli, AResumeBeforeTheFirstTurnStartsANewConversationWithTheTask) {
  const std::string id = newSession({"-a", "copilot", "zunta-tarefa diga oi"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(step(
      "primeira tela -> esperando", [&] { return asksForTrust(id); }, 60s))
      << pane(id);
  const std::string first = nativeId(id);
  ASSERT_EQ(zunta({"stop", id.substr(0, 8)}).status, 0);
  EXPECT_EQ(requestsWith("/v1/chat/completions", "zunta-tarefa"), 0);

  ASSERT_EQ(zunta({"resume", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(step(
      "resume antes do primeiro turno -> conversa nova esperando",
      [&] { return resumeMissing(id) == 1 && asksForTrust(id); }, 60s))
      << status(id) << "\n"
      << pane(id);
  EXPECT_EQ(sandbox->sql("SELECT detail FROM event WHERE sessionId = ? AND kind = 'resume-missing'", id),
            "conversa anterior não encontrada; abriu uma nova com a tarefa");
  const std::string second = nativeId(id);
  EXPECT_NE(second, first);
  EXPECT_FALSE(second.empty());

  keys(id, {"Enter"});  // "1. Yes" comes selected
  EXPECT_TRUE(step(
      "confiança -> tarefa no stand-in",
      [&] { return requestsWith("/v1/chat/completions", "zunta-tarefa") > 0; }, 60s))
      << pane(id);
  EXPECT_TRUE(step(
      "resposta na tela", [&] { return pane(id).find("oi, aqui é o stand-in.") != std::string::npos; }, 60s))
      << pane(id);

  // Now stored, the conversation is resumed by its id, with the turn it holds.
  ASSERT_EQ(zunta({"stop", id.substr(0, 8)}).status, 0);
  ASSERT_EQ(zunta({"resume", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(step(
      "resume após o turno -> esperando", [&] { return asksForTrust(id); }, 60s))
      << pane(id);
  keys(id, {"Enter"});
  EXPECT_TRUE(step(
      "conversa retomada na tela",
      [&] { return pane(id).find("zunta-tarefa diga oi") != std::string::npos && !asksForTrust(id); }, 60s))
      << pane(id);
  EXPECT_EQ(nativeId(id), second);
  EXPECT_EQ(resumeMissing(id), 1);
  EXPECT_EQ(status(id) == "error" || status(id) == "exited", false) << status(id);
}

}  // namespace
}  // namespace zunta::testing
