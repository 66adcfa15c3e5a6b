#pragma once
// The teams as the session engine meets them in every process: one observer (a member's turn comes back
// to its team) and one launch contributor (a dependent's handoff, the context document, the team-mode
// prompt). Each call builds a team service over the session service that made it.
#include "session/launch_contributor.h"
#include "session/session_observer.h"
#include "session/session_tools.h"

namespace zunta::teams {

class SessionTeams final : public session::SessionObserver, public session::LaunchContributor {
 public:
  explicit SessionTeams(session::SessionTools tools) : tools_(tools) {}

  void statusChanged(session::SessionService& service, const session::StatusChange& change) override;

  std::optional<std::string> handoffPromptForDependent(session::SessionService& service,
                                                       const store::Session& parent,
                                                       const store::Session& child) override;
  std::optional<std::filesystem::path> writeContextFile(const store::Session& member,
                                                        const store::TeamRecord& team,
                                                        const std::vector<store::Session>& members,
                                                        const std::vector<store::TeamEdgeRecord>& edges,
                                                        const config::ZuntaConfig& config) override;
  std::string enrichedPrompt(const std::optional<std::string>& basePrompt, const store::Session& member,
                             const store::TeamRecord& team,
                             const std::optional<std::string>& contextFileRelativePath) override;

 private:
  session::SessionTools tools_;
};

}  // namespace zunta::teams
