// Gemini CLI in a worktree it has never trusted, and Qwen Code through a provider of zunta's
// configuration, each against its own API on the stand-in.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kGeminiPath = "/v1beta/models/gemini-stand-in:streamGenerateContent";
constexpr const char* kChatPath = "/v1/chat/completions";
constexpr const char* kReply = "oi, aqui é o stand-in.";

class GeminiCli : public RealAgentTest {
 protected:
  // Requests whose last user turn holds `text`: the turns that sent it, not those that carry it as history.
  int turnsSending(const std::string& text) const {
    int turns = 0;
    for (const auto& request : api->requests()) {
      if (request.value("path", "") != kGeminiPath) continue;
      std::string last;
      for (const auto& content : request["body"].value("contents", nlohmann::json::array()))
        if (content.value("role", "") == "user")
          last = content.value("parts", nlohmann::json::array()).dump();
      if (last.find(text) != std::string::npos) ++turns;
    }
    return turns;
  }
};

TEST_F(GeminiCli, TrustsANewWorktreeAndTakesItsTaskOnceAfterItsRestart) {
  geminiOnStandIn();
  const std::string id =
      newSession({"-a", "gemini", "-p", "google-gemini", "-m", "gemini-stand-in", "diga oi"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(waitFor(
      [&] { return pane(id).find("Do you trust the files in this folder?") != std::string::npos; }, 60s))
      << pane(id);
  ASSERT_TRUE(step(
      "gemini: pergunta na tela -> esperando", [&] { return status(id) == "waiting"; }, 30s))
      << status(id) << "\n"
      << pane(id);
  EXPECT_EQ(detail(id), "Do you trust the files in this folder?");
  EXPECT_EQ(turnsSending("diga oi"), 0) << "nothing reaches the model while the question stands";

  // "Trust folder" is the choice already selected. Gemini restarts itself and keeps its conversation id.
  keys(id, {"Enter"});
  EXPECT_TRUE(step(
      "gemini: confiança -> tarefa no stand-in", [&] { return turnsSending("diga oi") > 0; }, 60s))
      << pane(id);
  ASSERT_TRUE(waitFor([&] { return pane(id).find(kReply) != std::string::npos; }, 60s)) << pane(id);
  EXPECT_TRUE(step(
      "gemini: resposta -> ocioso", [&] { return status(id) == "idle"; }, 30s))
      << status(id) << "\n"
      << pane(id);
  EXPECT_EQ(turnsSending("diga oi"), 1);
  EXPECT_NE(pane(id).find("Type your message"), std::string::npos) << "the session lives on: " << pane(id);
  EXPECT_EQ(sandbox->sql("SELECT count(*) FROM event WHERE sessionId = ? AND kind = 'exit'", id), "0");

  ASSERT_EQ(zunta({"stop", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(step(
      "gemini: stop -> nenhum processo", [&] { return processesOf(id).empty(); }, 15s));
}

class QwenCode : public RealAgentTest {};

TEST_F(QwenCode, AnswersThroughAnOpenAIStyleProviderOfZuntasConfig) {
  qwenOnStandIn();
  const std::string id = newSession({"-a", "qwen", "-p", "openai", "-m", "gpt-stand-in", "diga oi"});
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(step(
      "qwen: tarefa no stand-in", [&] { return requestsWith(kChatPath, "diga oi") > 0; }, 60s))
      << pane(id);
  ASSERT_TRUE(waitFor([&] { return pane(id).find(kReply) != std::string::npos; }, 60s)) << pane(id);
  EXPECT_TRUE(step(
      "qwen: resposta -> ocioso", [&] { return status(id) == "idle"; }, 30s))
      << status(id) << "\n"
      << pane(id);
  ASSERT_EQ(zunta({"stop", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(step(
      "qwen: stop -> nenhum processo", [&] { return processesOf(id).empty(); }, 15s));
}

// Without a provider of zunta's, Qwen asks the user to connect one: the session waits with that, and
// the task goes nowhere.
TEST_F(QwenCode, ItsProviderScreenWaitsForTheUser) {
  qwenOnStandIn();
  const std::string id = newSession({"-a", "qwen", "diga oi"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(waitFor([&] { return pane(id).find("Connect a Provider") != std::string::npos; }, 60s))
      << pane(id);
  EXPECT_TRUE(step(
      "qwen: escolha de provider na tela -> esperando", [&] { return status(id) == "waiting"; }, 30s))
      << status(id) << "\n"
      << pane(id);
  EXPECT_EQ(detail(id), "Choose a built-in provider and connect with an API key");
  EXPECT_EQ(requestsWith(kChatPath, "diga oi"), 0);
}

}  // namespace
}  // namespace zunta::testing
