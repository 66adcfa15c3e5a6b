#pragma once
// When the agent in a pane takes what zunta types. Full-screen agents drop what was typed before they
// switch their terminal out of line mode, and some draw their input line before they read it, so the
// agent is ready when its terminal reads key by key, its screen has settled (or shows it at work) and,
// for an agent with a `ready` pattern, shows its input line. A task never goes into a question on the
// screen; the user's message may be the answer to one.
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

// What is typed: a message may answer the question on the screen; a task, a delegated piece of work or
// a request of zunta's waits until the question is gone.
enum class Typed { message, task };

// One look at the pane: whether its terminal reads key by key (nothing: it could not be read) and the
// examined lines, the last 15 non-empty ones of its last 40.
struct PaneLook {
  std::optional<bool> readsKeys;
  std::vector<std::string> lines;
  std::string screen;  // the examined lines joined with line feeds

  static constexpr int kCapturedLines = 40;
  static constexpr std::size_t kExaminedLines = 15;
  // The examined lines of a capture.
  static PaneLook of(const std::string& capture, std::optional<bool> readsKeys);
};

enum class Readiness {
  ready,
  starting,  // still loading: not reading keys, nothing drawn, not settled, or its input line not shown
  asking,    // a question on the screen, which a task must not answer
};

class InputReadiness {
 public:
  explicit InputReadiness(const config::AgentDefinition& agent);

  // `settled`: nothing has changed on the screen for a while.
  Readiness judge(const PaneLook& look, bool settled, Typed typed) const;
  bool asks(const PaneLook& look) const;
  // The question shown, as the status detail gives it.
  std::optional<std::string> question(const PaneLook& look) const;

 private:
  std::optional<foundation::Regex> ready_, busy_, waiting_;
};

// The pane's look through this tmux, its terminal found once and kept in `tty`.
PaneLook lookAtPane(const foundation::Tmux& tmux, const std::string& target, std::optional<std::string>& tty);

// Waits until the session's agent takes `typed` input: the session has left `starting` (its own
// supervisor saw the agent ready and typed what the start had to type) and the pane looks ready. An
// agent that is not watched (status mode none: a plain terminal) is typed to at once. Throws
// ZuntaError::invalid, with nothing typed, when the limit passes first.
void waitForInput(const SessionService& service, const store::Session& session, const foundation::Tmux& tmux,
                  Typed typed, const InputWait& wait);

// Types `text` and Enter into the session's pane. An agent may take an Enter close behind a quick run
// of typed keys as part of the text (Codex does): a long text is pasted, and Enter pressed again while
// it stands unsent and the agent is not at work.
void typeInstruction(const SessionService& service, const store::Session& session, const foundation::Tmux& tmux,
                     const std::string& text);

}  // namespace zunta::session
