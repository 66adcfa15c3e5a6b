#pragma once
// A launch plan shown to the user without running anything: the command line quoted for a shell, the
// environment with secrets as references, the typed text and the compressor proxy.
#include <string>
#include <vector>

#include "config/agent_definition.h"
#include "config/provider_definition.h"
#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "session/launch_plan.h"

namespace zunta::session {

// The arguments quoted for a POSIX shell (bare when made only of safe characters) and joined by blanks.
std::string shellCommandLine(const std::vector<std::string>& argv);

// The sections "comando:", "ambiente:", "digitado no terminal depois de abrir:" and the compressor's,
// each line ended by a line feed. Secret values appear only as their references.
std::string renderLaunchPlan(const LaunchPlan& plan);

// The warnings (without "aviso: " or a line feed; the command prints them cleaned) for the proxy's
// program and the agent's program when they are not found, in that order.
std::vector<std::string> missingProgramWarnings(const LaunchPlan& plan, const config::AgentDefinition& agent,
                                                const foundation::Environment& environment,
                                                foundation::ExecutableLocator& locator);

// The warning, as above, when a chosen model has no way to the agent: no argument group of the agent or of
// the provider carries it and the agent takes no model variable, so the agent starts without it. Nothing when
// no model was chosen or it does reach the agent.
std::optional<std::string> droppedModelWarning(const config::AgentDefinition& agent,
                                               const std::optional<config::ProviderDefinition>& provider,
                                               const std::optional<std::string>& model);

// The warning, as above, when the conversation mode asked for does not reach the command line: a resume by an
// id that the agent has no group for or that cannot go into an argument, or a continue that the agent has no
// form of (the command opens a new conversation). Nothing otherwise.
std::optional<std::string> droppedModeWarning(const config::AgentDefinition& agent,
                                              const LaunchRequest::Mode& mode);

}  // namespace zunta::session
