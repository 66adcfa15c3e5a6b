// Claude Code without an account (no key, no login), as a member spawned without a provider meets it:
// the answer to its first prompt is "Not logged in", and that, /login's choice of method and the
// return from it (esc) each wait for the user with their text.
#include <gtest/gtest.h>
#include <signal.h>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

class ClaudeAccount : public RealAgentTest {
 protected:
  void SetUp() override {
    RealAgentTest::SetUp();
    if (IsSkipped()) return;
    sandbox->unset("ANTHROPIC_API_KEY");
    writeText(sandbox->claudeDir() / ".claude.json", "{\"hasCompletedOnboarding\":true,\"projects\":{\"" +
                                                         repo->path().string() +
                                                         "\":{\"hasTrustDialogAccepted\":true}}}");
  }

  bool asks(const std::string& id, const std::string& question) const {
    return status(id) == "waiting" && detail(id) == question && pane(id).find(question) != std::string::npos;
  }
};

TEST_F(ClaudeAccount, NotLoggedInAndTheLoginChoiceWaitWithTheirText) {
  const std::string id = newSession({"-a", "claude", "diga oi"});
  ASSERT_FALSE(id.empty());
  const std::string notLoggedIn = "Not logged in · Please run /login";
  ASSERT_TRUE(waitFor([&] { return pane(id).find(notLoggedIn) != std::string::npos; }, 60s)) << pane(id);
  EXPECT_TRUE(step(
      "claude: sem conta na tela -> esperando", [&] { return asks(id, notLoggedIn); }, 30s))
      << status(id) << " / " << detail(id).value_or("-") << "\n"
      << pane(id);

  keys(id, {"/login", "Enter"});
  EXPECT_TRUE(step(
      "claude: /login -> esperando a escolha", [&] { return asks(id, "Select login method:"); }, 30s))
      << status(id) << " / " << detail(id).value_or("-") << "\n"
      << pane(id);
  keys(id, {"Escape"});
  EXPECT_TRUE(step(
      "claude: esc -> esperando o login de novo", [&] { return asks(id, notLoggedIn); }, 30s))
      << status(id) << " / " << detail(id).value_or("-") << "\n"
      << pane(id);

  ASSERT_EQ(zunta({"stop", id.substr(0, 8)}).status, 0);
  EXPECT_TRUE(step(
      "claude: stop -> nenhum processo", [&] { return processesOf(id).empty(); }, 15s));
  for (pid_t left : processesOf(id)) ::kill(left, SIGKILL);  // what a failure left behind ends here
}

}  // namespace
}  // namespace zunta::testing
