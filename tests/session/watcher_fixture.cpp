/*
 * Sets up the three parts a watcher test needs: a session row already at working, a tmux pane
 * running a shell script, and a watcher tied to both. The script waits for the "go" file, so a
 * test can start the watcher first and miss none of the output that follows. What the watcher did
 * is then read back from the session's events, and its banner lines collect in banners.
 */
#include "session/watcher_fixture.h"

#include <fstream>

#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/session_status.h"

namespace zunta::session::testing {

void WatcherFixture::TearDown() {
  SessionFixture::TearDown();
}

store::Session WatcherFixture::makeSession(const std::string& folder, bool worktree) {
  auto r = request(project(folder), "tarefa de teste");
  r.startNow = false;
  r.useWorktree = worktree;
  auto session = lifecycle().create(r);
  // Recorded as a start event, so watchEvents, which keeps the kind "watch" alone, does not list
  // it.
  status().transition(session.id, store::SessionStatus::working, store::EventKind::start, std::nullopt,
                      std::nullopt);
  return reload(session.id);
}

void WatcherFixture::startPane(const std::string& name, const std::string& cwd, const std::string& script) {
  auto file = root / (name + ".sh");
  std::ofstream(file) << script;
  // A detached session has no client to size it; 200 columns keep the scripts' long lines on one
  // row, so "\r" redraws them in place.
  tmuxRun({"new-session", "-d", "-s", name, "-x", "200", "-y", "50", "-c", cwd, "/bin/sh", file.string()});
  ASSERT_TRUE(hasTmuxSession(name));
}

void WatcherFixture::go(const std::string& cwd) {
  std::ofstream(std::filesystem::path(cwd) / "go") << "";
}

std::unique_ptr<OutputWatcher> WatcherFixture::makeWatcher(const store::Session& session,
                                                           const std::string& paneName,
                                                           WatcherOptions options) {
  // In the target, "=" makes tmux match the whole name, not a prefix. The callback holds this
  // fixture, which must outlive the watcher.
  WatcherHost host{
      *service, session.id,           paneName,
      "zunta",  "=" + paneName + ":", [this](const std::string& line) { banners.push_back(line); }};
  return std::make_unique<OutputWatcher>(std::move(host), std::move(options));
}

WatcherOptions WatcherFixture::fastOptions(config::StatusMode mode) {
  WatcherOptions options;
  options.agent.id = "fake";
  options.agent.name = "Fake";
  options.mode = mode;
  options.timing.firstCheck = std::chrono::milliseconds(250);
  options.timing.pendingInterval = std::chrono::milliseconds(200);
  options.timing.afterTrust = std::chrono::milliseconds(200);
  options.timing.idleAfter = std::chrono::milliseconds(250);
  options.timing.lookAfter = std::chrono::milliseconds(150);
  foundation::Tmux::Timing typing;
  typing.pasted = typing.typed = typing.typedLong = std::chrono::milliseconds(100);
  options.timing.typing = typing;
  return options;
}

std::vector<std::string> WatcherFixture::watchEvents(const std::string& id) {
  std::vector<std::string> seen;
  for (const auto& e : events(id)) {
    if (e.kind != "watch" || !e.status) continue;
    std::string text(store::rawValue(*e.status));
    if (e.detail) text += ": " + *e.detail;
    seen.push_back(text);
  }
  return seen;
}

}  // namespace zunta::session::testing
