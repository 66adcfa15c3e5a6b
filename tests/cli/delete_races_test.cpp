// Deletion racing a start, with real processes: either may win, and nothing runs for a session that is
// gone. The panes run the real in-pane program.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli/repository_sandbox.h"
#include "foundation/text.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

class DeleteRaces : public RepositorySandbox {
 protected:
  // The tmux sessions of the sandbox's server that no row names.
  std::vector<std::string> orphanTmuxSessions() {
    std::vector<std::string> orphans;
    for (const auto& name :
         foundation::splitLines(sandbox.tmux({"list-sessions", "-F", "#{session_name}"}).out))
      if (!name.empty() && sandbox.sql("SELECT count(*) FROM session WHERE tmuxName = ?", name) == "0")
        orphans.push_back(name);
    return orphans;
  }
};

TEST_F(DeleteRaces, RemoveRacingResumeLeavesNoTerminalOfAGoneSession) {
  for (int round = 0; round < 5; ++round) {
    auto created = zunta({"new", "--agent", "shell", "corrida " + std::to_string(round)});
    ASSERT_EQ(created.status, 0) << created.err;
    const std::string shortId = created.out.substr(0, 8);
    ASSERT_EQ(zunta({"stop", shortId}).status, 0);

    foundation::Shell::Result removed, resumed;
    std::thread remover([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
      removed = zunta({"rm", "--force", shortId});
    });
    resumed = zunta({"resume", shortId});
    remover.join();

    // Either may win; the deletion here always ends with the session gone.
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(removed.out.starts_with("apagada: " + shortId)) << removed.out;
    EXPECT_EQ(sandbox.sql("SELECT count(*) FROM session"), "0");
    if (resumed.status == 0) {
      EXPECT_TRUE(resumed.out.starts_with("retomada: " + shortId)) << resumed.out;
    } else {
      // The loser says so.
      EXPECT_TRUE(resumed.err.find(shortId) != std::string::npos ||
                  resumed.err.find("está sendo apagada") != std::string::npos)
          << resumed.err;
    }
    EXPECT_TRUE(eventually([&] { return orphanTmuxSessions().empty(); }, 10s))
        << "round " << round << ": " << orphanTmuxSessions().front() << "\nresume: " << resumed.status << " "
        << resumed.out << resumed.err;
  }
}

// The in-pane program of a session that is gone closes its own pane, instead of leaving a shell.
TEST_F(DeleteRaces, TheInPaneProgramOfAGoneSessionClosesItsPane) {
  const std::string id = "0a1b2c3d-0000-4000-8000-000000000000";
  fs::create_directories(sandbox.home());
  auto started =
      sandbox.tmux({"new-session", "-d", "-s", "zunta_0a1b2c3d", "-x", "200", "-y", "50", "-e",
                    "ZUNTA_CONFIG_DIR=" + sandbox.configDir().string(), "-e",
                    "ZUNTA_STATE_DIR=" + sandbox.stateDir().string(), "-e", "HOME=" + sandbox.home().string(),
                    "-e", "SHELL=/bin/sh", ZUNTA_BINARY, "run", id});
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_TRUE(eventually([&] { return !sandbox.hasTmuxSession("zunta_0a1b2c3d"); }));
}

}  // namespace
}  // namespace zunta::testing
