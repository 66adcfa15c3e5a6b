#pragma once
// Whether the agent a swap brought in got going. Its supervisor records the start once the agent takes
// input; an agent that ends at once (a flag it refuses, no login, a conversation it cannot find) leaves
// the session in error with its exit, and the swap is then a failure to report, with what it said.
#include <chrono>
#include <optional>
#include <string>

#include "store/record_types.h"

namespace zunta::config {
struct AgentDefinition;
}
namespace zunta::foundation {
class Tmux;
}

namespace zunta::session {

class SessionService;

// A look every `poll`; the agent counts as started once its start is recorded and it still runs
// `grace` later. Past `limit` with its start not yet recorded, it is left to go on starting.
struct StartWatch {
  std::chrono::milliseconds poll{100};
  std::chrono::milliseconds limit{30000};
  std::chrono::milliseconds grace{2000};
};

// Throws ZuntaError::invalid when the session's agent ends before it has started as above. The message
// says how it ended and the last lines it printed, and how to go back to `previous` when there is one.
void requireIncomingStart(const SessionService& service, const store::Session& session,
                          const config::AgentDefinition& agent, const foundation::Tmux& tmux,
                          const config::AgentDefinition* previous, const StartWatch& watch);

// The last lines the agent printed in a pane capture: those before the supervisor's closing line,
// without its own "[zunta] " lines, at most `count`, each made safe for a terminal.
std::string lastAgentLines(const std::string& capture, std::size_t count);

}  // namespace zunta::session
