#pragma once
// What the session engine asks of the teams. The teams sit above the engine, so they plug in here:
// until they do, every SessionService uses the do-nothing implementation.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/zunta_config.h"
#include "store/records.h"

namespace zunta::session {

class SessionService;

class TeamHooks {
 public:
  virtual ~TeamHooks() = default;

  // A member whose status just became waiting, review, idle or exited; never fails.
  virtual void recordMemberTurnReturn(const std::string& sessionId) = 0;

  // The first prompt of a queued child whose parent finished, when a handoff edge joins them.
  virtual std::optional<std::string> handoffPromptForDependent(const store::Session& parent,
                                                               const store::Session& child) = 0;

  // Writes the member's team context document in its worktree; nothing (never a failure) when it cannot.
  virtual std::optional<std::filesystem::path> writeContextFile(
      const store::Session& member, const store::TeamRecord& team, const std::vector<store::Session>& members,
      const std::vector<store::TeamEdgeRecord>& edges, const config::ZuntaConfig& config) = 0;

  // The team-mode prompt of a member's fresh start; never fails.
  virtual std::string enrichedPrompt(const std::optional<std::string>& basePrompt,
                                     const store::Session& member, const store::TeamRecord& team,
                                     const std::optional<std::string>& contextFileRelativePath) = 0;
};

// The stand-in used while no teams are plugged in: reports nothing, hands over nothing, writes nothing.
class NoTeamHooks final : public TeamHooks {
 public:
  void recordMemberTurnReturn(const std::string&) override {}
  std::optional<std::string> handoffPromptForDependent(const store::Session&,
                                                       const store::Session&) override {
    return std::nullopt;
  }
  std::optional<std::filesystem::path> writeContextFile(const store::Session&, const store::TeamRecord&,
                                                        const std::vector<store::Session>&,
                                                        const std::vector<store::TeamEdgeRecord>&,
                                                        const config::ZuntaConfig&) override {
    return std::nullopt;
  }
  std::string enrichedPrompt(const std::optional<std::string>& basePrompt, const store::Session&,
                             const store::TeamRecord&, const std::optional<std::string>&) override {
    return basePrompt.value_or("");
  }
};

// The teams, once built, register how to make their hooks over a session service; each new
// SessionService asks this factory (the do-nothing hooks when none is registered).
using TeamHooksFactory = std::function<std::shared_ptr<TeamHooks>(SessionService&)>;
void setTeamHooksFactory(TeamHooksFactory factory);
std::shared_ptr<TeamHooks> makeTeamHooks(SessionService& service);

// ".zunta/team-" + the first 8 characters of the team id + ".md".
std::string teamContextRelativePath(const std::string& teamId);

}  // namespace zunta::session
