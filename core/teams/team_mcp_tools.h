#pragma once
// The team tools that one orchestrator's MCP server offers: its team, its own session and the
// session service of the bridge's process. Neither id is looked up before a call; each call checks
// the caller afresh and reads the store anew.
#include <string>
#include <utility>

#include "store/record_types.h"
#include "store/session_record.h"
#include "teams/team_service.h"
#include "teams/team_tools.h"

namespace zunta::session {
class SessionService;
}  // namespace zunta::session

namespace zunta::teams {

class TeamMcpTools final : public TeamTools {
 public:
  // A spawn may add members up to this many, every member of the team counted.
  static constexpr std::size_t memberLimit = 8;
  // Lines of a member's terminal that `readOutput` captures: the default, and the bounds it keeps to.
  static constexpr int defaultLines = 60;
  static constexpr int fewestLines = 10;
  static constexpr int mostLines = 300;

  TeamMcpTools(std::string teamId, std::string sessionId, session::SessionService& service,
               TeamService::Timing timing = {})
      : teamId_(std::move(teamId)), sessionId_(std::move(sessionId)), teams_(service, timing) {}

  // The caller's session when it is in this team and is an orchestrator; throws the refusal otherwise.
  store::Session authorizedCaller() const;
  void checkCaller() override { authorizedCaller(); }

  nlohmann::json listMembers() override;
  // Never a member of the plain terminal: its tasks would run as shell commands.
  nlohmann::json spawnMember(const nlohmann::json& arguments) override;
  // Refused for a member of the plain terminal, before anything is typed.
  nlohmann::json delegate(const nlohmann::json& arguments) override;
  nlohmann::json readOutput(const nlohmann::json& arguments) override;
  // Refused for the caller itself.
  nlohmann::json stopMember(const nlohmann::json& arguments) override;

 private:
  std::string teamId_;
  std::string sessionId_;
  TeamService teams_;
};

}  // namespace zunta::teams
