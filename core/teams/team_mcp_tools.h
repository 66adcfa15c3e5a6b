#pragma once
// The team tools that one orchestrator's MCP server offers: its team, its own session and the
// session service of the bridge's process. Neither id is looked up before a call; each call checks
// the caller afresh and reads the store anew.
#include <string>
#include <utility>

#include "session/session_service.h"
#include "store/records.h"
#include "teams/team_tools.h"

namespace zunta::teams {

class TeamMcpTools final : public TeamTools {
 public:
  TeamMcpTools(std::string teamId, std::string sessionId, session::SessionService& service)
      : teamId_(std::move(teamId)), sessionId_(std::move(sessionId)), service_(service) {}

  // The caller's session when it is in this team and is an orchestrator; throws the refusal otherwise.
  store::Session authorizedCaller() const;
  void checkCaller() override { authorizedCaller(); }

  // Until the team service stands, every tool answers that it is not available.
  nlohmann::json listMembers() override;
  nlohmann::json spawnMember(const nlohmann::json& arguments) override;
  nlohmann::json delegate(const nlohmann::json& arguments) override;
  nlohmann::json readOutput(const nlohmann::json& arguments) override;
  nlohmann::json stopMember(const nlohmann::json& arguments) override;

 private:
  std::string teamId_;
  std::string sessionId_;
  session::SessionService& service_;
};

}  // namespace zunta::teams
