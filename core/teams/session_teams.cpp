/*
 * Connects the session engine's events and launches to the teams. A status change that returns a
 * turn is recorded through a TeamService built for that call, and a dependent's handoff is
 * answered the same way. At launch an orchestrator gets the team's MCP server, and a member gets
 * its context document and, on a fresh start, the team-mode prompt. Only the tools are held
 * between calls, so the team's data is read again from the store at each launch.
 */
#include "teams/session_teams.h"

#include <exception>

#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/team_context.h"
#include "teams/team_service.h"

namespace zunta::teams {

// The status alone does not decide: a team session that is exited answers false when the change is
// a stop or a reconcile, and true for other kinds. A session without a team answers false whatever
// its status.
bool returnsTeamTurn(const session::StatusChange& change) {
  using store::SessionStatus;
  const SessionStatus s = change.status();
  const bool turnReturn = s == SessionStatus::waiting || s == SessionStatus::review ||
                          s == SessionStatus::idle || s == SessionStatus::exited;
  return change.session.teamId && turnReturn && change.kind != store::EventKind::reconcile &&
         change.kind != store::EventKind::stop;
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

void SessionTeams::statusChanged(session::SessionService& service, const session::StatusChange& change) {
  if (returnsTeamTurn(change)) TeamService(service).recordMemberTurnReturn(change.session);
}

std::optional<std::string> SessionTeams::handoffPromptForDependent(session::SessionService& service,
                                                                   const store::Session& parent,
                                                                   const store::Session& child) {
  return TeamService(service).handoffPromptForDependent(parent, child);
}

std::vector<config::McpServer> SessionTeams::mcpServers(const store::Session& session,
                                                        const session::LaunchContext& context) {
  // Must come first: the team id is dereferenced on the next line.
  if (!session.teamId || !session.isOrchestrator) return {};
  return {teamMcpServer(context.zuntaPath, *session.teamId, session.id, context.paths, context.environment)};
}

// Each failed read costs only its own part: without the team the prompt goes back as it came,
// without the members or the edges the document is still written with less in it.
std::optional<std::string> SessionTeams::prompt(const store::Session& session,
                                                std::optional<std::string> prompt, bool fresh,
                                                const session::LaunchContext& context) {
  if (!session.teamId) return prompt;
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
    // The document then describes this session alone and says that no other member is connected.
    members = {session};
  }
  std::vector<store::TeamEdgeRecord> edges;
  try {
    edges = context.store.edgesInTeam(team->id);
  } catch (const std::exception&) {
  }
  std::optional<std::filesystem::path> written;
  try {
    written = TeamContext::writeContextFile(session, *team, members, edges, context.config, tools_.git());
  } catch (const std::exception&) {
  }
  // Has to stay below the write: a resume leaves here with its prompt unchanged but its document
  // brought up to date.
  if (!fresh) return prompt;
  // The prompt names the document as the agent finds it from its working folder.
  std::optional<std::string> relative;
  // Compares the paths as text, without touching the disk: "/w/a/.zunta/team-1a2b3c4d.md" seen
  // from "/w/a" gives ".zunta/team-1a2b3c4d.md". When nothing was written, the prompt leaves out
  // the sentence that points to the document.
  if (written) relative = written->lexically_relative(session.worktreePath).string();
  return TeamContext::enrichedPrompt(prompt, session, *team, relative);
}

}  // namespace zunta::teams
