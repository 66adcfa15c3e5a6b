#pragma once
// An output watcher over a real pane: a private tmux server runs a small script that prints like
// an agent, a real database holds the session, and the watcher's clock is shortened.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "session/output_watcher.h"
#include "session/session_fixture.h"

namespace zunta::session::testing {

class WatcherFixture : public SessionFixture {
 protected:
  void TearDown() override;

  // A session row (not started) whose worktree is `folder` when `worktree`, now working.
  store::Session makeSession(const std::string& folder, bool worktree);
  // A tmux session running `script` (sh) in `cwd`; the script should wait for the file "go".
  void startPane(const std::string& name, const std::string& cwd, const std::string& script);
  void go(const std::string& cwd);
  std::unique_ptr<OutputWatcher> makeWatcher(const store::Session& session, const std::string& paneName,
                                             WatcherOptions options);
  static WatcherOptions fastOptions(config::StatusMode mode);
  // Waits for what the watcher does, on its shortened clock.
  static bool waitFor(const std::function<bool()>& condition) {
    return eventually(condition, std::chrono::seconds(15), std::chrono::milliseconds(50));
  }
  // The statuses (and details) of the watcher's transitions, in order.
  std::vector<std::string> watchEvents(const std::string& id);

  std::vector<std::string> banners;
};

}  // namespace zunta::session::testing
