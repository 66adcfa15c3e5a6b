#include "teams/session_teams.h"

#include "teams/team_context.h"
#include "teams/team_service.h"

namespace zunta::teams {

void SessionTeams::statusChanged(session::SessionService& service, const session::StatusChange& change) {
  if (change.returnsTeamTurn()) TeamService(service).recordMemberTurnReturn(change.session);
}

std::optional<std::string> SessionTeams::handoffPromptForDependent(session::SessionService& service,
                                                                   const store::Session& parent,
                                                                   const store::Session& child) {
  return TeamService(service).handoffPromptForDependent(parent, child);
}

std::optional<std::filesystem::path> SessionTeams::writeContextFile(
    const store::Session& member, const store::TeamRecord& team, const std::vector<store::Session>& members,
    const std::vector<store::TeamEdgeRecord>& edges, const config::ZuntaConfig& config) {
  return TeamContext::writeContextFile(member, team, members, edges, config, tools_.git());
}

std::string SessionTeams::enrichedPrompt(const std::optional<std::string>& basePrompt,
                                         const store::Session& member, const store::TeamRecord& team,
                                         const std::optional<std::string>& contextFileRelativePath) {
  return TeamContext::enrichedPrompt(basePrompt, member, team, contextFileRelativePath);
}

}  // namespace zunta::teams
