#pragma once
// What the teams add to the start of their members: the handoff prompt of a queued member that its
// finished parent releases, the team context document and the team-mode prompt. The teams sit above
// the session engine, so they plug in here; every operation has a do-nothing default.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/zunta_config.h"
#include "store/records.h"

namespace zunta::session {

class SessionService;

class LaunchContributor {
 public:
  virtual ~LaunchContributor() = default;

  // The first prompt of a queued child whose parent finished, when a handoff edge joins them.
  virtual std::optional<std::string> handoffPromptForDependent(SessionService& service,
                                                               const store::Session& parent,
                                                               const store::Session& child) {
    return std::nullopt;
  }

  // Writes the member's team context document in its worktree and answers where; nothing (never a
  // failure) when it cannot.
  virtual std::optional<std::filesystem::path> writeContextFile(
      const store::Session& member, const store::TeamRecord& team, const std::vector<store::Session>& members,
      const std::vector<store::TeamEdgeRecord>& edges, const config::ZuntaConfig& config) {
    return std::nullopt;
  }

  // The team-mode prompt of a member's fresh start; never fails.
  virtual std::string enrichedPrompt(const std::optional<std::string>& basePrompt,
                                     const store::Session& member, const store::TeamRecord& team,
                                     const std::optional<std::string>& contextFileRelativePath) {
    return basePrompt.value_or("");
  }
};

}  // namespace zunta::session
