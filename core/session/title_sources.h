#pragma once
// Where a better title comes from: the agent's transcript, its first user message, and a one-shot
// run of the agent's own program with a fixed instruction. Nothing here fails; a source that cannot
// give a title answers nothing.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/agent_definition.h"
#include "foundation/host.h"

namespace zunta::session::SessionTitles {

inline constexpr std::size_t kMaxTitleLine = 4095;  // longer transcript lines are skipped
inline constexpr std::size_t kMaxTask = 4000;       // task characters sent for generation

// One deadline over reading the output and the exit; past it SIGTERM, the grace, SIGKILL, reap.
struct RunLimits {
  std::chrono::milliseconds deadline{60000};
  std::chrono::milliseconds killGrace{2000};
};

// The custom title of the conversation's transcript (under the projects folder of `environment`), else
// its AI title, cleaned (last of each wins).
std::optional<std::string> claudeTitle(const foundation::Environment& environment, std::string_view nativeId);
// The first real user message of the transcript, trimmed.
std::optional<std::string> firstUserMessage(const foundation::Environment& environment,
                                            std::string_view nativeId);

// The instruction sent to the model: the fixed text, then the task (cut at 4000 characters).
std::string instruction(std::string_view task);
// The title template with "{model}" (and a "-" argument just before it when there is no model)
// and "{prompt}" filled in.
std::vector<std::string> titleArguments(const std::vector<std::string>& templateArgs,
                                        const std::optional<std::string>& model, const std::string& prompt);
// A title from the agent's program, found and run on the host; nothing when generation is off (in the
// host's environment), the agent has no template, its program is missing, the run fails or the last
// line of its answer is not a title.
std::optional<std::string> generate(const foundation::Host& host, std::string_view task,
                                    const config::AgentDefinition& agent,
                                    const std::optional<std::string>& model,
                                    const std::map<std::string, std::string>& env,
                                    const RunLimits& limits = {});
// Standard output of a run that exits 0 (invalid UTF-8 replaced), else nothing. The child gets the
// host's environment with `env` over it, PATH = the host's whole search path and without
// ZUNTA_SESSION_ID, the temporary folder as working folder, /dev/null as stdin and stderr.
std::optional<std::string> run(const foundation::Host& host, const std::string& executable,
                               const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const RunLimits& limits = {});

}  // namespace zunta::session::SessionTitles
