/*
 * Holds the steps that turn a request into a stored session's row, with each result feeding the
 * next. The slug part from nameSession names the folder and default branch in planWorktree, the
 * plan goes to makeWorktree, and the placement that comes back fills newSessionRow. Without a
 * plan, inProjectFolder gives the placement instead. Planning makes no worktree or branch; once
 * makeWorktree has returned, a later failure is undone with takeBack on its placement.
 */
#include "session/session_creation.h"

#include <filesystem>

#include "foundation/config_error.h"
#include "foundation/paths.h"
#include "foundation/slug.h"
#include "foundation/tmux.h"
#include "session/provisional_title.h"
#include "session/worktree_root.h"
#include "store/project_record.h"
#include "store/record_types.h"
#include "store/session_record.h"
#include "store/session_status.h"

namespace zunta::session {

const config::AgentDefinition& checkedAgent(const config::ZuntaConfig& config, const std::string& agent,
                                            const std::optional<std::string>& provider) {
  const config::AgentDefinition& definition = config.agent(agent);
  if (provider && !config.provider(*provider).supports(definition.id))
    throw config::ConfigError::providerNotForAgent(*provider, definition.id);
  return definition;
}

// The agent id is only compared here, not looked up, so it should come from a definition that
// checkedAgent returned.
void checkCompressor(const config::ZuntaConfig& config, const std::string& compressor,
                     const std::string& agentId) {
  if (!config.compressor(compressor).supports(agentId))
    throw config::ConfigError::compressorNotForAgent(compressor, agentId);
}

std::optional<std::string> chosenModel(const config::ZuntaConfig& config,
                                       const std::optional<std::string>& model,
                                       const std::optional<std::string>& provider) {
  // An empty string counts as no model: "" with provider models "a" and "b" gives "a", and a
  // provider without models gives none.
  if (model && !model->empty()) return model;
  if (provider) {
    const auto& models = config.provider(*provider).models;
    if (!models.empty()) return models.front();
  }
  return std::nullopt;
}

SessionNaming nameSession(const std::string& id, const std::optional<std::string>& name,
                          const std::optional<std::string>& prompt) {
  const std::string shortFour = id.substr(0, 4);
  SessionNaming naming;
  if (name)
    naming.name = *name;
  else if (prompt)
    naming.name = SessionTitles::provisional(*prompt);
  else
    naming.name = "sessão " + shortFour;
  // With neither name nor task and an id that begins "7f3a", the name is "sessão 7f3a" and the
  // slug part ends in "-7f3a".
  const std::string slugSource = name ? *name : prompt ? *prompt : "sessao";
  naming.slugPart = foundation::Slug::summary(slugSource, 5, 32) + "-" + shortFour;
  return naming;
}

void SessionPlacement::takeBack() const noexcept {
  // A placement in the project folder ends here, so the user's own folder is never removed.
  if (!usesWorktree || !git_) return;
  try {
    // Before the branch: git does not delete a branch that a worktree still has checked out.
    git_->removeWorktree(repo_, worktreePath, true);
    // A branch that existed before the session is left alone, as its commits may belong to other
    // work.
    if (branchIsNew_ && branch) git_->deleteBranch(repo_, *branch, true);
  } catch (...) {
    // best effort: the failure that got us here is the one to report
  }
}

std::optional<WorktreePlan> planWorktree(const std::optional<foundation::Git>& git, const NewSession& request,
                                         const std::string& slugPart) {
  const store::Project& project = request.project;
  if (!git || !request.useWorktree) return std::nullopt;
  // The folder can carry a worktree inside a repository with at least one commit; the same run of git
  // names the branch a new one starts from.
  const foundation::Git::Checkout checkout = request.checkout && request.checkout->root == project.path
                                                 ? *request.checkout
                                                 : git->checkout(project.path);
  // The checkout carried by the request is used only when its root is the project folder; for a
  // project in a subfolder git is asked again. No root or no commit means no plan, which is not an
  // error.
  if (!checkout.root || !checkout.hasCommits) return std::nullopt;

  WorktreePlan plan;
  plan.repository = project.path;
  plan.checkoutRoot = *checkout.root;
  // A slug part of "fix-login-7f3a" gives the branch "zunta/fix-login-7f3a" and a folder
  // "fix-login-7f3a" under the root.
  plan.branch = request.branch ? *request.branch : "zunta/" + slugPart;
  plan.base = request.baseBranch   ? request.baseBranch
              : project.baseBranch ? project.baseBranch
                                   : checkout.branch;
  const std::filesystem::path root = project.worktreeRoot
                                         ? std::filesystem::path(*project.worktreeRoot)
                                         : foundation::ZuntaPaths::worktreeRoot(project.path);
  // Checked, and made where missing, before anything of the session is: a root others could change
  // is refused.
  if (!project.worktreeRoot) WorktreeRoot::make(root);
  plan.path = (root / slugPart).string();
  return plan;
}

// usesWorktree stays false and no git is kept, so takeBack on this placement does nothing.
SessionPlacement inProjectFolder(const NewSession& request) {
  SessionPlacement placement;
  placement.worktreePath = request.project.path;
  return placement;
}

SessionPlacement makeWorktree(const foundation::Git& git, const WorktreePlan& plan) {
  // The call itself tells whether it made the branch, so no separate check has to run before it.
  const bool branchIsNew = git.addWorktree(plan.repository, plan.path, plan.branch, plan.base);
  SessionPlacement placement;
  placement.worktreePath = plan.path;
  placement.branch = plan.branch;
  placement.baseBranch = plan.base;
  placement.usesWorktree = true;
  // The placement keeps its own copy of git, so takeBack does not depend on the caller's still
  // being there.
  placement.git_ = git;
  placement.repo_ = plan.repository;
  placement.branchIsNew_ = branchIsNew;
  // Taken from the top of the repository, which differs from plan.repository when the project is a
  // subfolder.
  git.copyEnvFilesFromRoot(plan.checkoutRoot, plan.path);
  return placement;
}

store::Session newSessionRow(const std::string& id, const NewSession& request, const std::string& agentId,
                             const std::optional<std::string>& model, const SessionNaming& naming,
                             const SessionPlacement& placement, const std::optional<std::string>& parentId,
                             bool waits, store::TimePoint now) {
  store::NewSession fields;
  fields.id = id;
  fields.projectId = request.project.id;
  fields.name = naming.name;
  fields.prompt = request.prompt;
  fields.agent = agentId;
  fields.provider = request.provider;
  fields.model = model;
  fields.worktreePath = placement.worktreePath;
  fields.branch = placement.branch;
  fields.baseBranch = placement.baseBranch;
  fields.usesWorktree = placement.usesWorktree;
  fields.tmuxName = store::Session::ownTmuxName(id);
  fields.tmuxServer = foundation::Tmux::zuntaServer;
  fields.status = waits ? store::SessionStatus::queued : store::SessionStatus::starting;
  // Kept even when the session does not wait: only `waits` decides between queued and starting.
  fields.dependsOn = parentId;
  fields.createdAt = now;
  store::Session row = store::Session::create(fields);
  // Tells a name given in the request from one made out of the task or id.
  row.customName = request.name.has_value();
  row.compressor = request.compressor;
  return row;
}

}  // namespace zunta::session
