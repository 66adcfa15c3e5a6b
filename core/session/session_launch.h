#pragma once
// From a stored session, its project and the configuration to the launch plan the pane runs: the
// start mode becomes the agent's conversation mode, and hooks, MCP servers and the task prompt come
// in here, with what the launch contributor adds to them.
#include <optional>
#include <string>
#include <vector>

#include "config/agent_definition.h"
#include "config/mcp_server.h"
#include "config/zunta_config.h"
#include "foundation/environment.h"
#include "foundation/paths.h"
#include "session/launch_contributor.h"
#include "session/launch_plan.h"
#include "store/record_types.h"
#include "store/zunta_store.h"

namespace zunta::session {

class SessionService;

struct SessionLaunch {
  LaunchPlan plan;
  config::AgentDefinition agent;
  // The conversation id chosen in advance for a fresh start; the caller records it on the session.
  std::optional<std::string> assignedId;
  // A resume that opens a new conversation: the agent cannot be pointed at this session's own one
  // (no id known) and has no "continue" that stays in this worktree. The caller records it.
  bool freshInsteadOfResume = false;
};

struct SessionLaunchOptions {
  bool resume = false;
  std::optional<std::string> forkFrom;        // conversation id to branch from
  std::optional<std::string> promptOverride;  // replaces the task
  bool withoutTask = false;                   // a fresh start that does not send the session's task
};

// Throws ConfigError (unknown agent, provider or compressor; provider or compressor not usable with the
// agent), ZuntaError::invalid (clashing MCP secrets) or the store's error reading the project.
SessionLaunch assembleSessionLaunch(const store::Session& session, const SessionLaunchOptions& options,
                                    const LaunchContext& context, LaunchContributor& contributor);

// The same over a session service: its configuration, store, paths and launch contributor, this process's
// environment and the program's own path.
SessionLaunch assembleSessionLaunch(const SessionService& service, const store::Session& session,
                                    const SessionLaunchOptions& options);

// The user's MCP registrations offered to this agent in this project, sorted by id; none for an agent
// without an MCP adapter.
std::vector<config::McpServer> mcpServersFor(const config::ZuntaConfig& config,
                                             const config::AgentDefinition& agent,
                                             const std::optional<store::Project>& project);

// Whether resuming the session opens a new conversation: its agent resumes by conversation id only,
// and the session has none.
bool resumeOpensNewConversation(const store::Session& session, const config::AgentDefinition& agent);

}  // namespace zunta::session
