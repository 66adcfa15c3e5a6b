/*
 * Turns a team template into the request a team is created from, and holds the two member helpers
 * shared by the team code: the label used in texts and the refusal of plain-terminal roles. The
 * conversion works on values alone and reads no store; roles and edges refer to one another by
 * role id, since no session exists yet. It does not check the agents it fills in.
 */
#include "teams/team_requests.h"

#include "config/agent_definition.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "store/session_record.h"

namespace zunta::teams {

std::string memberLabel(const store::Session& member) {
  return member.roleTitle ? *member.roleTitle : member.name;
}

void refusePlainTerminalRole(const std::string& agent, const std::string& role) {
  if (!config::isPlainTerminal(agent)) return;
  throw foundation::ZuntaError::invalid(
      "O agente shell é um terminal simples: o que a equipe digita para " + role +
      " seria executado como comando. Escolha um agente de IA para esse papel.");
}

CreateTeamRequest CreateTeamRequest::from(const config::TeamTemplate& team, const store::Project& project,
                                          const std::optional<std::string>& name,
                                          const std::optional<std::string>& goal,
                                          const std::string& defaultAgent,
                                          const std::optional<std::string>& defaultProvider, bool startNow) {
  CreateTeamRequest request;
  request.project = project;
  // Trimming is just the test for blanks; a name that passes is used as typed, outer blanks
  // included.
  request.name = name && !foundation::trimWhitespace(*name).empty() ? *name : team.name;
  request.goal = goal;
  request.templateId = team.id;
  request.startNow = startNow;
  for (const config::TeamRoleDefinition& role : team.roles) {
    RoleSpec spec;
    spec.roleId = role.id;
    spec.name = role.name;
    spec.responsibilities = role.responsibilities;
    spec.agent = role.agent ? *role.agent : defaultAgent;
    // Decided apart from the agent: a role that names its own agent but no provider still takes
    // the default provider.
    spec.provider = role.provider ? role.provider : defaultProvider;
    spec.model = role.model;
    spec.compressor = role.compressor;
    spec.isOrchestrator = role.isOrchestrator;
    spec.worktree = role.worktree;
    spec.shareWorktreeWithRoleId = role.shareWorktreeWith;
    spec.autoStart = role.autoStart;
    spec.canvasX = role.canvasX;
    spec.canvasY = role.canvasY;
    request.roles.push_back(std::move(spec));
  }
  for (const config::TeamEdgeDefinition& edge : team.edges) {
    // Config and store each have their own edge kind, joined by its text; one the store does not
    // know becomes delegate.
    auto kind = store::teamEdgeKindFromRaw(config::toString(edge.kind));
    request.edges.push_back(
        EdgeSpec{edge.fromRole, edge.toRole, kind.value_or(store::TeamEdgeKind::delegate)});
  }
  return request;
}

}  // namespace zunta::teams
