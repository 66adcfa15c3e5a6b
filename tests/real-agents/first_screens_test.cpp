// auggie, cline, Continue's cn, Copilot, pi, Factory's droid, Amp and Letta Code started by zunta in
// a fresh home, as a first session meets them: no key, no login, nothing beyond the loopback. Each
// first screen waits for the user and shows as waiting with its question; nothing is typed into it (it
// is still there, unanswered, checks later); and after `stop` nothing of the agent runs, cline's
// background hub included.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

struct FirstScreen {
  const char* agent;
  const char* question;  // the waiting status's detail, as the pane shows it
};

class FirstScreens : public RealAgentTest, public ::testing::WithParamInterface<FirstScreen> {
 protected:
  void SetUp() override {
    RealAgentTest::SetUp();
    if (IsSkipped()) return;
    if (!fs::exists(nodeModules() / ".bin" / GetParam().agent))
      GTEST_SKIP() << GetParam().agent << " não está instalado: rode scripts/setup-node";
    // What these agents read to log in (pi takes any provider's key, the stand-in's included).
    for (const char* name :
         {"AUGMENT_SESSION_AUTH", "AUGMENT_API_TOKEN", "GITHUB_TOKEN", "GH_TOKEN", "COPILOT_GITHUB_TOKEN",
          "CONTINUE_API_KEY", "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "FACTORY_API_KEY", "AMP_API_KEY",
          "LETTA_API_KEY", "LETTA_BASE_URL"})
      sandbox->unset(name);
  }
};

TEST_P(FirstScreens, WaitsWithItsQuestionUntouchedAndEndsWithItsSession) {
  const FirstScreen& screen = GetParam();
  const std::string agent = screen.agent;
  const std::string id = newSession({"-a", agent, "diga oi"});
  ASSERT_FALSE(id.empty());
  auto asking = [&] {
    return status(id) == "waiting" && detail(id) == screen.question &&
           pane(id).find(screen.question) != std::string::npos;
  };
  EXPECT_TRUE(step(agent + ": primeira tela -> esperando", asking, 60s))
      << status(id) << " / " << detail(id).value_or("-") << "\n"
      << pane(id);

  // Two more checks of the watcher later the question is still on the screen, unanswered.
  std::this_thread::sleep_for(10s);
  EXPECT_TRUE(asking()) << status(id) << "\n" << pane(id);
  EXPECT_EQ(sandbox->sql("SELECT count(*) FROM event WHERE sessionId = ? AND kind = 'trust-auto'", id), "0");
  EXPECT_FALSE(processesOf(id).empty());
  if (agent == "copilot") {
    // `--session-id` named the new conversation: the one a resume opens.
    const std::string conversation = nativeId(id);
    EXPECT_FALSE(conversation.empty());
    EXPECT_TRUE(fs::is_directory(sandbox->home() / ".copilot/session-state" / conversation)) << conversation;
  }

  ASSERT_EQ(zunta({"stop", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(step(
      agent + ": stop -> nenhum processo", [&] { return processesOf(id).empty(); }, 15s))
      << processesOf(id).size();
  for (pid_t left : processesOf(id)) ::kill(left, SIGKILL);  // what a failure left behind ends here
}

INSTANTIATE_TEST_SUITE_P(
    Agents, FirstScreens,
    ::testing::Values(FirstScreen{"auggie", "→ Login to continue"},
                      FirstScreen{"cline", "Connect a model provider to get started."},
                      FirstScreen{"cn", "Enter your Anthropic API key:"},
                      FirstScreen{"copilot", "Do you trust the files in this folder?"},
                      FirstScreen{"pi", "Error: No API key found for the selected model."},
                      FirstScreen{"droid", "Please login with your Factory account to continue."},
                      FirstScreen{"amp", "Would you like to log in to Amp?"},
                      FirstScreen{"letta", "Let's get you authenticated:"}),
    [](const ::testing::TestParamInfo<FirstScreen>& info) { return info.param.agent; });

}  // namespace
}  // namespace zunta::testing
