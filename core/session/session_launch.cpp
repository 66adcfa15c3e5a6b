/*
 * Turns a stored session and its start options into a launch plan. The conversation mode is chosen
 * first, because the default prompt and the id handed to the plan both follow from it; hook
 * arguments, MCP servers and prompt are then gathered into one request. The overload taking a
 * service only builds the context and delegates. The newly assigned id and the flag for a resume
 * that began anew are returned, not stored here.
 */
#include "session/session_launch.h"

#include <algorithm>
#include <exception>

#include "foundation/hook_presets.h"
#include "foundation/zunta_cli.h"
#include "session/mcp_delivery.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "store/project_record.h"
#include "store/session_record.h"

namespace zunta::session {
namespace {

using Mode = LaunchRequest::Mode;

// An id that is unsafe in an argument or a path counts as absent.
std::optional<std::string> usable(const std::optional<std::string>& id) {
  if (id && isUsableConversationId(*id)) return id;
  return std::nullopt;
}

struct ChosenMode {
  Mode mode;
  std::optional<std::string> assignedId;
  bool freshInsteadOfResume = false;
};

// The order of the checks is the precedence: a usable fork id wins even when resume is also set,
// and an unusable one falls through to the resume or fresh choice.
ChosenMode chooseMode(const store::Session& session, const SessionLaunchOptions& options,
                      const config::AgentDefinition& agent) {
  if (auto fork = usable(options.forkFrom)) return {Mode::fork(*fork), std::nullopt};
  if (options.resume) {
    if (auto native = usable(session.nativeId)) return {Mode::resume(*native), std::nullopt};
    // No usable native id is left at this point, so the agent alone decides: with resume arguments
    // but no continue arguments it gets a fresh conversation and the flag; any other combination
    // ends in continueLast.
    if (resumeOpensNewConversation(session, agent)) return {Mode::fresh(), newConversationId(agent), true};
    return {Mode::continueLast(), std::nullopt};
  }
  return {Mode::fresh(), newConversationId(agent)};
}

}  // namespace

SessionLaunch assembleSessionLaunch(const store::Session& session, const SessionLaunchOptions& options,
                                    const LaunchContext& context, LaunchContributor& contributor) {
  const config::AgentDefinition& agent = context.config.agent(session.agent);
  std::optional<config::ProviderDefinition> provider;
  if (session.provider) provider = context.config.provider(*session.provider);

  ChosenMode chosen = chooseMode(session, options, agent);
  // A resume that had to start anew does not send the task again, as a new start would.
  bool fresh = chosen.mode.kind == Mode::Kind::fresh && !chosen.freshInsteadOfResume;

  std::vector<std::string> hookArgs;
  if (agent.status == config::StatusMode::hooks)
    hookArgs = foundation::HookPresets::launchArgs(agent.hooks, context.zuntaPath, session.id);

  std::optional<store::Project> project = context.store.project(session.projectId);

  // Stays default-constructed for an agent without an MCP adapter, and the contributor is then not
  // asked for servers.
  McpLaunch mcp;
  if (agent.mcp) {
    std::vector<config::McpServer> servers = mcpServersFor(context.config, agent, project);
    // Appended after the sorted registrations, so the combined list is not sorted as a whole.
    for (auto& server : contributor.mcpServers(session, context)) servers.push_back(std::move(server));
    mcp = McpLaunch::build(servers, *agent.mcp, context.paths.runDir(), session.id);
  }

  std::optional<std::string> prompt = options.promptOverride;
  // The stored task is only a fallback: an override wins in every mode, and a resume, a fork or
  // withoutTask leaves the prompt empty.
  if (!prompt && fresh && !options.withoutTask) prompt = session.prompt;
  // The contributor has the last word, even over an override, and sees fresh as false for a resume
  // that had to open a new conversation.
  prompt = contributor.prompt(session, std::move(prompt), fresh, context);

  std::optional<config::CompressorDefinition> compressor;
  if (session.compressor) compressor = context.config.compressor(*session.compressor);

  LaunchRequest request{
      .agent = agent,
      .provider = provider,
      .model = session.model,
      .prompt = prompt,
      .mode = chosen.mode,
      .sessionId = session.id,
      .worktree = session.worktreePath,
      .branch = session.branch,
      .newNativeId = chosen.assignedId,
      .hookArgs = std::move(hookArgs),
      .mcp = std::move(mcp),
      .compressor = compressor,
  };
  return SessionLaunch{LaunchPlan::build(request, context.environment), agent, chosen.assignedId,
                       chosen.freshInsteadOfResume};
}

SessionLaunch assembleSessionLaunch(const SessionService& service, const store::Session& session,
                                    const SessionLaunchOptions& options) {
  const foundation::Host& host = service.tools().host();
  const foundation::Environment environment = host.environment();
  LaunchContext context{service.config(), service.store(), service.paths(), environment, host.program()};
  return assembleSessionLaunch(session, options, context, service.launchContributor());
}

std::vector<config::McpServer> mcpServersFor(const config::ZuntaConfig& config,
                                             const config::AgentDefinition& agent,
                                             const std::optional<store::Project>& project) {
  std::vector<config::McpServer> servers;
  if (!agent.mcp) return servers;
  // Without a project the keys stay empty, and each server's applies decides what that means.
  std::optional<config::McpProjectKeys> keys;
  if (project) keys = config::McpProjectKeys{project->name, project->path, project->id};
  for (const auto& [id, server] : config.mcp) {
    if (server.applies(agent.id, keys)) servers.push_back(server);
  }
  // Orders by the server's own id, not the key it is configured under; equal ids keep their
  // configuration order.
  std::stable_sort(servers.begin(), servers.end(),
                   [](const config::McpServer& a, const config::McpServer& b) { return a.id < b.id; });
  return servers;
}

bool resumeOpensNewConversation(const store::Session& session, const config::AgentDefinition& agent) {
  // An agent that resumes by id only (its "continue last" would open another worktree's
  // conversation) starts anew rather than in someone else's conversation.
  return !usable(session.nativeId) && !agent.resume.empty() && !agent.continueArgs;
}

}  // namespace zunta::session
