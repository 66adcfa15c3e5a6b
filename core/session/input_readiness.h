#pragma once
// When the agent in a pane takes what zunta types. Full-screen agents drop what was typed before they
// switch their terminal out of line mode, and some draw their input line before they read it, so such
// an agent is ready when its terminal reads key by key, its screen has settled (or shows it at work)
// and, for an agent with a `ready` pattern, shows its input line. A program that reads lines is ready
// once it waits for one: the terminal keeps what is typed for it. Nothing is typed into a question on
// the screen (the user answers those), nor into a shell the agent has left behind.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/agent_definition.h"
#include "foundation/regex.h"
#include "foundation/tmux.h"
#include "session/input_wait.h"
#include "store/record_types.h"

namespace zunta::session {

class SessionService;

// What is typed, and so what a question on the screen means: a message is refused at once (the user
// must answer first); a task, a delegated piece of work or a request of zunta's waits for it to go.
enum class Typed { message, task };

// One look at the pane: whether its terminal reads key by key (nothing: it could not be read), whether
// a program waits for a typed line on it (asked only of a terminal in line mode), and the examined
// lines, the last 15 non-empty ones of the last 40 rows it shows (history is not looked at).
struct PaneLook {
  std::optional<bool> readsKeys;
  std::optional<bool> readsLine;
  std::vector<std::string> lines;
  std::string screen;  // the examined lines joined with line feeds
  // The captured non-empty lines over the examined ones, where the question finder may look.
  std::vector<std::string> above;

  static constexpr int kCapturedLines = 40;
  static constexpr std::size_t kExaminedLines = 15;
  // The examined lines of a capture.
  static PaneLook of(const std::string& capture, std::optional<bool> readsKeys,
                     std::optional<bool> readsLine = std::nullopt);
};

enum class Readiness {
  ready,
  starting,  // still loading: not reading its terminal, nothing drawn, not settled, or no input line
  asking,    // a question on the screen, which nothing of zunta's answers
};

class InputReadiness {
 public:
  explicit InputReadiness(const config::AgentDefinition& agent);

  // `settled`: nothing has changed on the screen for a while.
  Readiness judge(const PaneLook& look, bool settled) const;
  bool asks(const PaneLook& look) const;
  // The question shown, as the status detail gives it.
  std::optional<std::string> question(const PaneLook& look) const;

 private:
  std::optional<foundation::Regex> ready_, busy_, waiting_;
};

// The pane's look through this tmux, its terminal found once and kept in `pane`; whether a program
// waits for a line is asked only when `lineReaders` (it reads the system's process table).
PaneLook lookAtPane(const foundation::Tmux& tmux, const std::string& target,
                    std::optional<foundation::Tmux::PaneTerminal>& pane, bool lineReaders);

// Waits until the session's agent takes `typed` input: the session has left `starting` (its own
// supervisor saw the agent ready and typed what the start had to type) and the pane looks ready. An
// agent that is not watched (status mode none: a plain terminal) is typed to at once. Throws
// ZuntaError::invalid, with nothing typed: when the agent is not running (the session stopped, exited
// or in error, or its pane back at a shell), at once; for a message at a question, at once; when the
// limit passes first.
void waitForInput(const SessionService& service, const store::Session& session, const foundation::Tmux& tmux,
                  Typed typed, const InputWait& wait);

// Types `text` into the session's pane once its agent takes it (waitForInput), one text at a time per
// session (TypingLock), then Enter when `enter`. A long text is pasted and Enter pressed again while
// it stands unsent (an agent may take an Enter close behind a quick run of keys for a line break);
// no key goes into a question drawn meanwhile. Answers the session's row as it stood right before
// the first key.
store::Session typeInto(const SessionService& service, const store::Session& session,
                        const foundation::Tmux& tmux, const std::string& text, Typed typed,
                        const InputWait& wait, bool enter = true);

// Types `text` and Enter as typeInto does once the agent has been found ready, under the session's
// typing lock (held by the caller). Throws ZuntaError::invalid when a question drawn after the text
// held its Enter back.
void typeInstruction(const SessionService& service, const store::Session& session,
                     const foundation::Tmux& tmux, const std::string& text);

}  // namespace zunta::session
