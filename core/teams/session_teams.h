#pragma once
// The teams as the session engine meets them in every process: one observer (a member's turn comes back
// to its team) and one launch contributor (a dependent's handoff, the team's MCP server for an
// orchestrator, the context document and the team-mode prompt of a member). Each call that needs the
// team service builds one over the session service that made it.
#include "session/launch_contributor.h"
#include "session/session_observer.h"
#include "session/session_tools.h"

namespace zunta::teams {

// A team member's turn came back to its team: waiting, review, idle or exited, unless the user stopped
// it or the reconciliation found it gone.
bool returnsTeamTurn(const session::StatusChange& change);

// The team's own MCP server for an orchestrator. It carries the launching session's configuration and
// state folders (and TMUX_TMPDIR when set): MCP clients start servers with few variables, and without
// them the bridge would open another database.
config::McpServer teamMcpServer(const std::string& zuntaPath, const std::string& teamId,
                                const std::string& sessionId, const foundation::ZuntaPaths& paths,
                                const foundation::Environment& environment);

class SessionTeams final : public session::SessionObserver, public session::LaunchContributor {
 public:
  explicit SessionTeams(session::SessionTools tools) : tools_(tools) {}

  void statusChanged(session::SessionService& service, const session::StatusChange& change) override;

  std::optional<std::string> handoffPromptForDependent(session::SessionService& service,
                                                       const store::Session& parent,
                                                       const store::Session& child) override;
  // The team server, for an orchestrator only.
  std::vector<config::McpServer> mcpServers(const store::Session& session,
                                            const session::LaunchContext& context) override;
  // A member's document written (rewritten on a resume) and, on a fresh start, the team-mode prompt
  // that names it; a team that cannot be read is no team.
  std::optional<std::string> prompt(const store::Session& session, std::optional<std::string> prompt,
                                    bool fresh, const session::LaunchContext& context) override;

 private:
  session::SessionTools tools_;
};

}  // namespace zunta::teams
