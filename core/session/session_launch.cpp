#include "session/session_launch.h"

#include <algorithm>
#include <exception>

#include "foundation/hook_presets.h"
#include "foundation/new_id.h"
#include "foundation/zunta_cli.h"
#include "session/mcp_delivery.h"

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

ChosenMode chooseMode(const store::Session& session, const SessionLaunchOptions& options,
                      const config::AgentDefinition& agent) {
  if (auto fork = usable(options.forkFrom)) return {Mode::fork(*fork), std::nullopt};
  if (options.resume) {
    if (auto native = usable(session.nativeId)) return {Mode::resume(*native), std::nullopt};
    if (resumeOpensNewConversation(session, agent)) {
      ChosenMode fresh{Mode::fresh(), std::nullopt, true};
      if (!agent.assignId.empty()) fresh.assignedId = foundation::newId();
      return fresh;
    }
    return {Mode::continueLast(), std::nullopt};
  }
  if (agent.assignId.empty()) return {Mode::fresh(), std::nullopt};
  return {Mode::fresh(), foundation::newId()};
}

// The team context document and the team-mode prompt; a team that cannot be read is no team.
std::optional<std::string> teamPrompt(const store::Session& session, const std::optional<std::string>& prompt,
                                      bool fresh, const SessionLaunchContext& context) {
  std::optional<store::TeamRecord> team;
  try {
    team = context.store.team(*session.teamId);
  } catch (const std::exception&) {
    return prompt;
  }
  if (!team) return prompt;
  std::vector<store::Session> members;
  try {
    members = context.store.sessionsInTeam(team->id);
  } catch (const std::exception&) {
    members = {session};
  }
  std::vector<store::TeamEdgeRecord> edges;
  try {
    edges = context.store.edgesInTeam(team->id);
  } catch (const std::exception&) {
  }
  std::optional<std::filesystem::path> written;
  try {
    written = context.teams.writeContextFile(session, *team, members, edges, context.config);
  } catch (const std::exception&) {
  }
  if (!fresh) return prompt;
  // The prompt names the document as the agent finds it from its working folder.
  std::optional<std::string> relative;
  if (written) relative = written->lexically_relative(session.worktreePath).string();
  return context.teams.enrichedPrompt(prompt, session, *team, relative);
}

}  // namespace

SessionLaunch assembleSessionLaunch(const store::Session& session, const SessionLaunchOptions& options,
                                    const SessionLaunchContext& context) {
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

  McpLaunch mcp;
  if (agent.mcp) {
    std::vector<config::McpServer> servers = mcpServersFor(context.config, agent, project);
    if (session.teamId && session.isOrchestrator)
      servers.push_back(
          teamMcpServer(context.zuntaPath, *session.teamId, session.id, context.paths, context.environment));
    mcp = McpLaunch::build(servers, *agent.mcp, context.paths.runDir(), session.id);
  }

  std::optional<std::string> prompt = options.promptOverride;
  if (!prompt && fresh && !options.withoutTask) prompt = session.prompt;
  if (session.teamId) prompt = teamPrompt(session, prompt, fresh, context);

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
  foundation::Environment environment = foundation::processEnvironment();
  SessionLaunchContext context{service.config(), service.store(),
                               service.paths(),  service.launchContributor(),
                               environment,      foundation::ZuntaCLI::path()};
  return assembleSessionLaunch(session, options, context);
}

std::vector<config::McpServer> mcpServersFor(const config::ZuntaConfig& config,
                                             const config::AgentDefinition& agent,
                                             const std::optional<store::Project>& project) {
  std::vector<config::McpServer> servers;
  if (!agent.mcp) return servers;
  std::optional<config::McpProjectKeys> keys;
  if (project) keys = config::McpProjectKeys{project->name, project->path, project->id};
  for (const auto& [id, server] : config.mcp) {
    if (server.applies(agent.id, keys)) servers.push_back(server);
  }
  std::stable_sort(servers.begin(), servers.end(),
                   [](const config::McpServer& a, const config::McpServer& b) { return a.id < b.id; });
  return servers;
}

config::McpServer teamMcpServer(const std::string& zuntaPath, const std::string& teamId,
                                const std::string& sessionId, const foundation::ZuntaPaths& paths,
                                const foundation::Environment& environment) {
  config::McpServer server;
  server.id = "zunta-team";
  server.name = "Zunta Equipe";
  server.transport = config::McpServer::Transport::stdio;
  server.command = zuntaPath;
  server.args = {"mcp-bridge", "--team", teamId, "--session", sessionId};
  server.env.insert_or_assign("ZUNTA_CONFIG_DIR", foundation::SecretValue::literal(paths.configDir.string()));
  server.env.insert_or_assign("ZUNTA_STATE_DIR", foundation::SecretValue::literal(paths.stateDir.string()));
  if (auto tmux = foundation::nonEmpty(environment, "TMUX_TMPDIR"))
    server.env.insert_or_assign("TMUX_TMPDIR", foundation::SecretValue::literal(*tmux));
  return server;
}

bool resumeOpensNewConversation(const store::Session& session, const config::AgentDefinition& agent) {
  // An agent that resumes by id only (its "continue last" would open another worktree's
  // conversation) starts anew rather than in someone else's conversation.
  return !usable(session.nativeId) && !agent.resume.empty() && agent.continueArgs.empty();
}

}  // namespace zunta::session
