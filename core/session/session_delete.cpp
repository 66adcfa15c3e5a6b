#include <filesystem>

#include "foundation/git.h"
#include "foundation/paths.h"
#include "foundation/zunta_error.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

foundation::Git requireGit(const SessionTools& tools) {
  auto git = tools.git();
  if (!git) throw foundation::ZuntaError::notFound("git");
  return *git;
}

std::optional<std::string> blockerOf(const SessionTools& tools, const store::Session& session) {
  if (!session.usesWorktree || !detail::somethingAt(session.worktreePath)) return std::nullopt;
  const foundation::Git git = requireGit(tools);
  if (git.hasUncommittedChanges(session.worktreePath))
    return session.worktreePath + " tem mudanças não commitadas";
  const int unpushed = git.unpushedCommits(session.worktreePath, session.baseBranch);
  if (unpushed >= 1)
    return "o branch " + session.branch.value_or("?") + " tem " + std::to_string(unpushed) +
           " commit(s) que não estão no remoto nem em " + session.baseBranch.value_or("base");
  return std::nullopt;
}

// Git's bookkeeping only: a repository that is gone too, or a git that is missing or refuses, leaves
// nothing to prune.
void pruneWorktrees(const SessionTools& tools, const std::string& repo) noexcept {
  try {
    std::error_code error;
    if (!std::filesystem::is_directory(repo, error)) return;
    if (auto git = tools.git()) git->pruneWorktrees(repo);
  } catch (const std::exception&) {
  }
}

// What the session's runs left in the run folder: its output pipe (a killed supervisor leaves it),
// prompt files, proxy log and compressor figures, all named after its id.
void removeRunFiles(const std::filesystem::path& runDir, const std::string& id) noexcept {
  std::error_code error;
  std::filesystem::directory_iterator entries(runDir, error);
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::string name = entries->path().filename().string();
    std::error_code ignored;
    if (name.starts_with(id + ".") || name.starts_with(id + "-"))
      std::filesystem::remove(entries->path(), ignored);
  }
}

}  // namespace

std::optional<std::string> SessionLifecycle::deleteBlocker(const std::string& reference) {
  return blockerOf(tools(), store().findSession(reference));
}

void SessionLifecycle::deleteSession(const std::string& reference, const DeleteOptions& options) {
  const store::ZuntaStore& store = ServicePart::store();
  const store::Session found = store.findSession(reference);
  const std::optional<store::Project> project = store.project(found.projectId);
  if (options.removeWorktree && !options.force) {
    if (auto reason = blockerOf(tools(), found)) throw foundation::ZuntaError::unsafeDelete(*reason);
  }

  // Marked first, so that a start from now on starts nothing, and one that claimed the session
  // before closes the tmux session it makes once it sees the mark; the row as it is then.
  const store::Session session = store.write([&](store::WriteTransaction& tx) {
    auto row = tx.session(found.id);
    if (!row) throw foundation::ZuntaError::notFound("sessão " + found.id);
    if (detail::deletedElsewhere(tx, found.id))
      throw foundation::ZuntaError::invalid("A sessão " + row->name + " já está sendo apagada.");
    tx.setDeletingPid(found.id, detail::ownPid());
    return *row;
  });
  try {
    removeSessionParts(session, project, options);
  } catch (...) {
    try {
      store.write([&](store::WriteTransaction& tx) { tx.setDeletingPid(session.id, std::nullopt); });
    } catch (...) {
      // the deletion's own failure is the one to report; a mark of a process that ended counts for nothing
    }
    throw;
  }

  std::vector<store::Session> released = status().queuedDependents(session.id);
  if (options.wholeTeam && session.teamId)
    std::erase_if(released, [&](const store::Session& child) { return child.teamId == session.teamId; });
  store.write([&](store::WriteTransaction& tx) { tx.deleteSession(session.id); });
  removeRunFiles(paths().runDir(), session.id);
  changed();
  status().startReleased(released, std::nullopt);
}

void SessionLifecycle::removeSessionParts(const store::Session& session,
                                          const std::optional<store::Project>& project,
                                          const DeleteOptions& options) {
  const store::ZuntaStore& store = ServicePart::store();
  if (auto tmux = tools().tmux(session.tmuxServer, session.tmuxSocket)) {
    if (tmux->hasSession(session.tmuxName)) tmux->kill(session.tmuxName);
  }

  // A worktree that another session works in (a team member, a plain terminal) stays.
  const int64_t sharers = store.read(
      [&](store::ReadTransaction& tx) { return tx.otherSessionsIn(session.worktreePath, session.id); });
  if (session.usesWorktree && options.removeWorktree && sharers == 0 && project) {
    if (detail::somethingAt(session.worktreePath)) {
      const foundation::Git git = requireGit(tools());
      git.removeWorktree(project->path, session.worktreePath, options.force);
      if (options.deleteBranch && session.branch)
        git.deleteBranch(project->path, *session.branch, options.force);
    } else {
      // The folder was deleted by hand: git still lists it and keeps its branch checked out there.
      pruneWorktrees(tools(), project->path);
      if (options.deleteBranch && session.branch)
        requireGit(tools()).deleteBranch(project->path, *session.branch, options.force);
    }
  }
}

}  // namespace zunta::session
