/*
 * Reads a team's row, members and edges once from the store, then has the context writer produce a
 * document for each member from that same snapshot.
 */
#include <filesystem>

#include "session/session_tools.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/team_context.h"
#include "teams/team_service.h"

namespace zunta::teams {

void TeamService::syncContextFiles(const std::string& teamId) noexcept {
  try {
    const auto team = store().team(teamId);
    if (!team) return;
    const std::vector<store::Session> members = store().sessionsInTeam(teamId);
    const std::vector<store::TeamEdgeRecord> edges = store().edgesInTeam(teamId);
    const std::optional<foundation::Git> git = tools().git();
    for (const store::Session& member : members) {
      std::error_code error;
      // The error_code overload turns a path that cannot be examined into false, so one bad folder
      // skips its member instead of throwing out of the loop.
      if (member.worktreePath.empty() || !std::filesystem::is_directory(member.worktreePath, error)) continue;
      TeamContext::writeContextFile(member, *team, members, edges, config(), git);
    }
  } catch (...) {
    // the documents stay as they were
  }
}

}  // namespace zunta::teams
