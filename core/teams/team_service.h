#pragma once
// The one service through which every change of a team goes: a team row, the sessions whose teamId
// names it (its members) and the edges that join them. It works only through the session service:
// agents, worktrees and session events are the session engine's, the team's own rows and fields are
// added around them. Like the session service it keeps nothing between calls.
#include <optional>
#include <string>
#include <vector>

#include "config/team_template.h"
#include "config/zunta_config.h"
#include "session/session_service.h"
#include "store/records.h"
#include "store/zunta_store.h"
#include "teams/team_requests.h"

namespace zunta::teams {

class TeamService final {
 public:
  // A team as stored: its row, its members (orchestrators first, then by creation) and its edges.
  struct Team {
    store::TeamRecord team;
    std::vector<store::Session> members;
    std::vector<store::TeamEdgeRecord> edges;
  };

  explicit TeamService(session::SessionService& service) : service_(service) {}

  session::SessionService& service() const { return service_; }
  const store::ZuntaStore& store() const { return service_.store(); }
  const config::ZuntaConfig& config() const { return service_.config(); }

  // Validates every role first (none: "A equipe precisa de pelo menos um papel"; a repeated role id;
  // unknown agent, provider, compressor), then the row, the members (own worktrees first), the edges,
  // the context files and the start of the auto-start members. Nothing is undone on a later failure.
  Team createTeam(const CreateTeamRequest& request);

  // A sequence or handoff edge makes the target wait for the source. The same source, target and
  // kind again answers the edge already there.
  store::TeamEdgeRecord connect(const std::string& teamId, const std::string& from, const std::string& to,
                                store::TeamEdgeKind kind, const std::optional<std::string>& label,
                                bool syncContext);
  // Removes the edge and the dependency it made; an unknown id does nothing.
  void disconnect(const std::string& edgeId);
  // Marks the edges between the two members as used in that direction; never fails.
  void recordFlow(const std::string& teamId, const std::string& from, const std::string& to) noexcept;

  // Rewrites the context document of every member whose worktree exists; never fails.
  void syncContextFiles(const std::string& teamId) noexcept;

 private:
  store::Session createMemberSession(const store::TeamRecord& team, const store::Project& project,
                                     const RoleSpec& spec, const std::optional<std::string>& prompt,
                                     const std::optional<store::Session>& shareOwner);
  void touchTeam(const std::string& teamId);
  void changed() const { service_.changed(); }

  session::SessionService& service_;
};

}  // namespace zunta::teams
