#include "teams/session_teams.h"

#include "teams/team_context.h"

namespace zunta::teams {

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
