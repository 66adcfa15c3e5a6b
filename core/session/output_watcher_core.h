#pragma once
// The inside of the output watcher, shared by its files: a serial queue with one timer for checks and
// one for looks, and the state only the queue touches.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/regex.h"
#include "foundation/tmux.h"
#include "session/output_watcher.h"
#include "store/session_status.h"

namespace zunta::session {

struct OutputWatcher::Core : std::enable_shared_from_this<OutputWatcher::Core> {
  using Clock = std::chrono::steady_clock;

  Core(WatcherHost host, WatcherOptions options);

  // The queue: tasks in order, and at most one pending check.
  void post(std::function<void()> task);
  void runQueue();
  void quitQueue();

  // Run on the queue only.
  void onOutput(std::size_t bytes);
  void armTimer(std::chrono::milliseconds after);
  // A check at the latest this far ahead; one armed sooner stays.
  void armNoLaterThan(std::chrono::milliseconds after);
  void onSilence();
  // The screen after a burst of output: a question, the trust question, or the agent now ready.
  void onLook();
  PaneLook examine();
  // Until the agent is ready: a question shown, or the pending prompt typed and the start recorded.
  void awaitReady(const PaneLook& look, bool settled);
  void recordStart(store::SessionStatus status);
  void showQuestion(const PaneLook& look);
  // No question on the screen; `quiet`: nothing printed for a while, the screen is not being drawn.
  void questionGone(const PaneLook& look, bool quiet);
  bool quietNow();
  void set(store::SessionStatus status, const std::optional<std::string>& detail);
  bool answerTrustPrompt(const std::string& screen);
  void typePendingKeys();
  void settle();
  // Mode hooks: whether the session waits on a question a hook named, which the screen then shows;
  // and, the question gone, whether the waiting it was stands still.
  bool keepsHooksQuestion(const PaneLook& look);
  bool seenWaitingStands();
  // The question gone, a waiting a hook reported meanwhile stands only while its own question may
  // still be drawn.
  void awaitHooksQuestion(const PaneLook& look);
  // Mode hooks, no question on the screen: a waiting of a hook's whose question the watcher never
  // saw (answered before a look came), and the turns no hook announces or ends.
  void hooksQuestionGone(const PaneLook& look, bool quiet);
  // `current`: the session as this look already read it, if it did.
  void followBusyScreen(const PaneLook& look, bool quiet, std::optional<store::Session> current);
  std::optional<store::Session> currentSession() const;
  // Working when the busy pattern is on the screen, else review or idle as a quiet check settles.
  void followAgentBack(const std::string& screen);
  std::pair<store::SessionStatus, std::optional<std::string>> quietStatus() const;
  std::chrono::milliseconds idleAfter() const;

  WatcherHost host;
  WatcherOptions options;
  std::optional<std::string> tmuxPath;                 // located at start; absent: inert
  std::optional<foundation::Tmux::PaneTerminal> pane;  // the pane's terminal, found at the first look
  std::optional<Clock::time_point> readsKeysSince;     // since when the agent reads key by key
  std::string fifo;
  bool started = false;

  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::optional<Clock::time_point> deadline;  // the timer
  std::optional<Clock::time_point> lookAt;    // the look, pushed back by every output
  Clock::time_point lookBurstStart{};         // the first output the pending look waits behind
  Clock::time_point lastOutputAt{};
  bool quit = false;
  std::thread worker;

  // Byte counts on their way from the reader thread to the queue.
  std::atomic<std::size_t> unposted{0};
  std::atomic<bool> countPosted{false};

  // Owned by the queue.
  std::size_t bytesSinceQuiet = 0;
  bool sawOutput = false;
  store::SessionStatus state = store::SessionStatus::working;
  std::optional<std::string> stateDetail;
  // The agent is not ready yet: its start is still to be recorded or its prompt to be typed.
  bool awaitingReady = false;
  Clock::time_point notReadySince = Clock::now();
  bool screenWaiting = false;
  bool answerHeard = false;  // a quiet check after the question left has waited once for the agent
  // In mode hooks, the detail a hook gave the waiting whose question is on the screen (a permission
  // with its command).
  std::optional<std::string> hookQuestion;
  // In mode hooks, a hook's report that came while the watcher's own question was on the screen, and
  // once that question left, since when it waits for its own to show.
  std::optional<std::string> hookReportDuringOwn;
  // In mode hooks, a hook's waiting whose question is not on the screen: since when it waits for it.
  struct UnshownQuestion {
    std::optional<std::string> detail;
    Clock::time_point since;
  };
  std::optional<UnshownQuestion> unshownHookQuestion;
  // In mode hooks: the screen has shown the agent at work since the session last left working.
  bool seenAtWork = false;
  std::string lastScreenSignature;
  int unchangedChecks = 0;
  std::optional<foundation::Regex> busy;
  InputReadiness readiness;
  bool trustAnswered = false;
  std::shared_ptr<std::atomic<bool>> titleRun = std::make_shared<std::atomic<bool>>(false);
  Clock::time_point startedAt = Clock::now();
};

}  // namespace zunta::session
