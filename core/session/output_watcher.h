#pragma once
// Follows what the agent prints into its tmux pane: sees when the agent is ready for input and then
// types the pending prompt and records the start, answers the folder-trust question of a trusted
// repository, and derives the session's status from the agent's busy and waiting patterns and from
// quiet time.
//
// One serial queue (a thread of its own) owns every field, the one pending check and the one pending
// look; a detached reader thread only counts the bytes tmux copies into the pane's FIFO and posts the
// counts. A look at the screen follows each burst of output once it has stopped, so a question shows
// as soon as it is drawn, while a pane that keeps printing is never looked at between checks.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/agent_definition.h"
#include "session/input_readiness.h"
#include "store/event_kind.h"
#include "store/session_status.h"

namespace zunta::session {

class SessionService;

// What the watcher needs of the process that runs the agent (the in-pane supervisor).
struct WatcherHost {
  SessionService& service;
  std::string sessionId;   // the session's full id
  std::string tmuxName;    // the tmux session
  std::string tmuxServer;  // "zunta" or "default"
  std::string paneTarget;  // where pipe-pane and capture aim
  // Shows a line in the pane (the supervisor's banner); may be empty.
  std::function<void(const std::string&)> banner;
  // Where the pane's server listens; absent: found by tmuxServer's name.
  std::optional<std::string> tmuxSocket;
  // Records the start status (the supervisor's start record, which tries again a write the store
  // refused); empty: a plain transition.
  std::function<void(store::SessionStatus, store::EventKind)> recordStart;
};

// The watcher's clock; tests shorten it.
struct WatcherTiming {
  std::chrono::milliseconds firstCheck{8000};
  std::chrono::milliseconds pendingInterval{1500};
  std::chrono::milliseconds afterTrust{2000};
  // Between moving the trust question's selection and pressing Enter.
  std::chrono::milliseconds trustKeyPause{300};
  std::chrono::milliseconds trustWindow{60000};
  // Quiet after output before a look at the screen.
  std::chrono::milliseconds lookAfter{600};
  // A screen that never goes quiet (an animated question) is looked at this long after the output
  // began all the same.
  std::chrono::milliseconds lookAtMost{1500};
  // How long an agent may take to get ready once no question holds it; then the start is recorded
  // anyway and a pending prompt is given up.
  std::chrono::milliseconds readyLimit{60000};
  // A hook's question that came while the watcher's own was on the screen, and that no question
  // drawn after it shows this long: it was that same question, answered since.
  std::chrono::milliseconds hookUnshown{5000};
  // The interval between checks otherwise; absent: the agent's idleAfter seconds (at least 1).
  std::optional<std::chrono::milliseconds> idleAfter;
  // Waits of the prompt typing (see Tmux::Timing); absent: tmux's own.
  std::optional<foundation::Tmux::Timing> typing;
};

struct WatcherOptions {
  config::AgentDefinition agent;
  config::StatusMode mode = config::StatusMode::silence;
  std::string worktree;  // the session's worktreePath
  bool usesWorktree = false;
  std::optional<std::string> pendingKeys;  // the prompt still to be typed
  std::optional<std::string> trustRepo;    // repository whose trust is tested; absent: never answered
  std::map<std::string, std::string> env;  // the agent's whole environment, for the trust test
  // The status the start records; the watcher's own view begins there.
  store::SessionStatus startStatus = store::SessionStatus::working;
  // Present: the start is the watcher's to record, with this kind, once the agent is ready and its
  // pending prompt typed; the session stays starting until then.
  std::optional<store::EventKind> startKind;
  WatcherTiming timing;
};

class OutputWatcher {
 public:
  static constexpr std::size_t kWorkingBytes = 160;
  static constexpr int kCapturedLines = 40;
  static constexpr std::size_t kExaminedLines = 15;
  static constexpr int kUnchangedChecks = 3;
  static constexpr std::size_t kShortestQuestion = 8;  // a question needs more characters than this

  OutputWatcher(WatcherHost host, WatcherOptions options);
  ~OutputWatcher();  // stops when still running
  OutputWatcher(const OutputWatcher&) = delete;
  OutputWatcher& operator=(const OutputWatcher&) = delete;

  // Creates <state>/run/<id>.fifo (0600), pipes the pane into it and arms the first check. Any
  // failure leaves the watcher inert (a failing pipe-pane also shows a banner line): false.
  bool start();
  // Cancels the pending check (waiting for the queue), ends the pane's pipe, removes the FIFO.
  void stop();
  // The FIFO's path once started ("" before).
  std::string fifoPath() const;

  // The question shown on the examined lines, or nothing (frame characters trimmed). `above` holds the
  // captured lines over the examined ones, where a question may stand over a list too long for them.
  static std::optional<std::string> question(const std::vector<std::string>& lines,
                                             const std::optional<std::string>& waitingPattern,
                                             const std::vector<std::string>& above = {});
  // The same with the pattern already compiled (nothing: none).
  static std::optional<std::string> question(const std::vector<std::string>& lines,
                                             const foundation::Regex* waiting,
                                             const std::vector<std::string>& above = {});
  // The screen with clock times made "00:00" and spinner glyphs removed, empty lines dropped.
  static std::string screenSignature(const std::vector<std::string>& lines);
  // "[ -p PATH ] || exit 0; exec 3<> PATH; exec cat > PATH 3<&-", the path single-quoted for the shell
  // unless it is plain.
  static std::string pipeCommand(const std::string& fifoPath);

  struct Core;  // the queue and its state (shared with the reader thread, held weakly there)

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace zunta::session
