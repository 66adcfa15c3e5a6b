#pragma once
// What the pane says when a program of a launch plan is not installed; the agent swap refuses to start
// with the same words.
#include <optional>
#include <string>

#include "session/launch_plan.h"

namespace zunta::session {

// "<program> não encontrado no PATH.", then "Instalar: <install>" on a line of its own when there is an
// install hint.
std::string agentProgramMissing(const std::string& program, const std::optional<std::string>& install);
// The same for the compressor proxy's program, named with the compressor.
std::string proxyProgramMissing(const ProxyLaunch& proxy);

}  // namespace zunta::session
