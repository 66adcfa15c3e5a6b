#pragma once
// The steps of creating a session, each usable on its own: the agent swap checks its new agent and
// provider with the first; a writer of sessions that needs neither git nor tmux builds its rows with
// the store's Session::create and Session::ownTmuxName, as `newSessionRow` does here.
#include <optional>
#include <string>

#include "config/zunta_config.h"
#include "foundation/git.h"
#include "session/session_requests.h"
#include "store/record_types.h"

namespace zunta::session {

// The agent, checked with the provider: ConfigError when either is unknown or the provider does not
// serve the agent.
const config::AgentDefinition& checkedAgent(const config::ZuntaConfig& config, const std::string& agent,
                                            const std::optional<std::string>& provider);
// ConfigError when the compressor is unknown or has no setup for the agent.
void checkCompressor(const config::ZuntaConfig& config, const std::string& compressor,
                     const std::string& agentId);
// The given model when not empty, else the provider's first, else none.
std::optional<std::string> chosenModel(const config::ZuntaConfig& config,
                                       const std::optional<std::string>& model,
                                       const std::optional<std::string>& provider);

// The session's name (given, else the provisional title of the task, else "sessão " and 4 id
// characters) and the slug part of its worktree folder and branch.
struct SessionNaming {
  std::string name;
  std::string slugPart;
};
SessionNaming nameSession(const std::string& id, const std::optional<std::string>& name,
                          const std::optional<std::string>& prompt);

// The worktree a new session gets when the project folder can carry one: its folder, branch and base,
// chosen with what git tells of the project folder. Nothing is made yet.
struct WorktreePlan {
  std::string repository;    // the project folder, where git makes it
  std::string checkoutRoot;  // the repository's top level, whose environment files it gets
  std::string path;
  std::string branch;
  std::optional<std::string> base;
};
// The plan when git is there, the folder is in a repository with a commit and the request allows one.
std::optional<WorktreePlan> planWorktree(const std::optional<foundation::Git>& git, const NewSession& request,
                                         const std::string& slugPart);

// Where a new session works: a worktree and branch of its own when the project folder can carry one,
// else the project folder.
struct SessionPlacement {
  std::string worktreePath;
  std::optional<std::string> branch;
  std::optional<std::string> baseBranch;
  bool usesWorktree = false;

  // Removes the worktree (and the branch when it made one); for a creation that fails after this step.
  void takeBack() const noexcept;

 private:
  friend SessionPlacement makeWorktree(const foundation::Git&, const WorktreePlan&);
  std::optional<foundation::Git> git_;
  std::string repo_;
  bool branchIsNew_ = false;
};
// The project folder itself.
SessionPlacement inProjectFolder(const NewSession& request);
// Makes the planned worktree; git's failure to add it is thrown.
SessionPlacement makeWorktree(const foundation::Git& git, const WorktreePlan& plan);

// The row of a new session: starting, or queued while it waits for `parentId`.
store::Session newSessionRow(const std::string& id, const NewSession& request, const std::string& agentId,
                             const std::optional<std::string>& model, const SessionNaming& naming,
                             const SessionPlacement& placement, const std::optional<std::string>& parentId,
                             bool waits, store::TimePoint now);

}  // namespace zunta::session
