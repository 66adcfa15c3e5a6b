#pragma once
// The kinds of session events, stored as text in event.kind. Beside the fixed kinds, a hook report
// without a status meaning is stored as "hook:<event>" (hookEventKind).
#include <optional>
#include <string>
#include <string_view>

namespace zunta::store {

enum class EventKind {
  created,  // creation, status queued or starting
  start,    // a start, by start mode: start, resume, fork, swap-agent (with status starting)
  resume,
  fork,          // also the plain event of a fork, detail the source session's id
  swapAgent,     // also the plain event of an agent swap
  keptNativeId,  // the outgoing agent's conversation at a swap: "<agent> <conversation id>"
  startFailed,   // a start that failed, status error
  keychain,      // the supervisor waits for the keychain
  agentStart,    // the agent runs
  agentResume,
  exit,            // the agent ended, status exited or error
  watch,           // the output watcher's reports
  hook,            // the agent's hook reports
  seen,            // the user looked at a finished session
  stop,            // stopped by the user
  reconcile,       // stopped because its tmux session is gone
  message,         // text typed into the pane
  handoffRequest,  // the summary request typed into an outgoing agent
  branchRenamed,   // the worktree branch took the session's title
  setup,           // the project's setup script ran
  resumeMissing,   // the agent's old conversation was gone
  resumeFresh,     // a resume without a conversation id started anew
  trustAuto,       // the folder trust question answered
  promptFailed,    // the task could not be typed into the agent
  queued,          // team events
  teamDelegate,
  teamStart,
  teamRead,
  teamReturn,
  importQuov,  // a session imported from the other desktop application
};

// The stored text ("swap-agent", "import:quov", ...).
std::string_view rawValue(EventKind kind);
// Exact, case-sensitive; "hook:<event>" and any other text are no fixed kind.
std::optional<EventKind> eventKindFromRaw(std::string_view text);

// "hook:" followed by the agent's event name.
std::string hookEventKind(std::string_view event);

}  // namespace zunta::store
