#include "session/creation_leftovers.h"

#include <filesystem>
#include <set>

#include "foundation/platform.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "store/session_record.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

namespace fs = std::filesystem;

bool repositoryThere(const store::SessionCreation& record) {
  std::error_code error;
  return fs::is_directory(record.repository, error);
}

// A folder of its own that the creation made: never what a link there points at.
bool removeMadeFolder(const std::string& path) {
  std::error_code error;
  const auto status = fs::symlink_status(path, error);
  if (error || status.type() == fs::file_type::not_found) return true;
  if (status.type() != fs::file_type::directory) return false;
  fs::remove_all(path, error);
  return !error;
}

// The worktree: git's entry of it, whatever a killed git left of that, and the folder when it is the
// creation's own.
bool removeWorktree(const foundation::Git& git, const store::SessionCreation& record) {
  bool clean = true;
  if (repositoryThere(record)) {
    try {
      if (git.worktreeEntry(record.repository, record.worktreePath))
        git.discardWorktree(record.repository, record.worktreePath);
    } catch (const std::exception&) {
      // what git could not remove is taken out of its entries below
    }
    clean = git.dropWorktreeEntry(record.repository, record.worktreePath);
  }
  if (record.folderIsNew && !removeMadeFolder(record.worktreePath)) return false;
  return clean;
}

// The lock of the creation's branch; true when there was one and it went.
bool removeBranchLock(const foundation::Git& git, const store::SessionCreation& record) {
  const auto lock = git.branchLockFile(record.repository, *record.branch);
  std::error_code error;
  return lock && fs::remove(*lock, error) && !error;
}

// Whether a git may still be at work for the creation: its worktree locked, or its branch's ref.
bool gitAtWork(const foundation::Git& git, const store::SessionCreation& record) {
  const auto entry = git.worktreeEntry(record.repository, record.worktreePath);
  if (entry && entry->locked) return true;
  if (!record.branch) return false;
  const auto lock = git.branchLockFile(record.repository, *record.branch);
  return lock && detail::somethingAt(*lock);
}

// The branch, unless it was there before or holds a commit that nothing else reaches.
bool removeBranch(const foundation::Git& git, const store::SessionCreation& record) {
  if (!record.branch || record.branchIsNew == false || !repositoryThere(record)) return true;
  if (!git.branchExists(record.repository, *record.branch)) return true;
  const auto own = git.commitsOnlyOn(record.repository, *record.branch);
  if (!own) return false;
  if (*own > 0) return true;  // work of its own stays
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      git.deleteBranch(record.repository, *record.branch, true);
      return true;
    } catch (const std::exception&) {
      // A git of the creation killed while it wrote the branch left the branch's lock: no other git
      // works on a branch of this creation, whose process is gone.
      if (attempt > 0 || !removeBranchLock(git, record)) return false;
    }
  }
  return false;
}

// Git's entries of worktrees whose folders are gone, which hold their branches checked out.
void prune(const foundation::Git& git, const std::string& repository) {
  try {
    std::error_code error;
    if (fs::is_directory(repository, error)) git.pruneWorktrees(repository);
  } catch (const std::exception&) {
  }
}

}  // namespace

store::SessionCreation creationRecord(const std::string& id, const WorktreePlan& plan,
                                      std::optional<bool> branchIsNew, store::TimePoint now) {
  store::SessionCreation record;
  record.sessionId = id;
  record.repository = plan.repository;
  record.worktreePath = plan.path;
  record.branch = plan.branch;
  record.branchIsNew = branchIsNew;
  record.folderIsNew = !detail::somethingAt(plan.path);
  record.pid = detail::ownPid();
  record.startedAt = now;
  return record;
}

bool removeCreationLeftovers(const foundation::Git& git, const store::SessionCreation& record) {
  const bool worktree = removeWorktree(git, record);
  prune(git, record.repository);
  return removeBranch(git, record) && worktree;
}

void removeAbandonedCreations(const store::ZuntaStore& store, const SessionTools& tools,
                              std::chrono::seconds lockGrace) {
  try {
    const auto records = store.read([](store::ReadTransaction& tx) { return tx.sessionCreations(); });
    if (records.empty()) return;
    const auto git = tools.git();
    if (!git) return;
    const auto now = detail::now();
    std::vector<store::SessionCreation> taken;
    for (const auto& record : records) {
      if (foundation::platform::processRuns(record.pid)) continue;
      // Taken over, so that two processes never clean the same one; should this one die meanwhile,
      // the record is abandoned again.
      const bool mine = store.write([&](store::WriteTransaction& tx) {
        return tx.claimSessionCreation(record.sessionId, record.pid, detail::ownPid());
      });
      if (!mine) continue;
      if (now - record.startedAt < lockGrace && gitAtWork(*git, record)) continue;
      taken.push_back(record);
    }
    // Every worktree first: an entry a killed git left unreadable fails the branch deletions of all.
    std::vector<bool> clean;
    std::set<std::string> repositories;
    for (const auto& record : taken) {
      clean.push_back(removeWorktree(*git, record));
      repositories.insert(record.repository);
    }
    for (const auto& repository : repositories) prune(*git, repository);
    for (std::size_t i = 0; i < taken.size(); ++i) {
      if (!removeBranch(*git, taken[i]) || !clean[i]) continue;
      store.write([&](store::WriteTransaction& tx) { tx.deleteSessionCreation(taken[i].sessionId); });
    }
  } catch (const std::exception&) {
    // what stays is found again by the next creation
  }
}

}  // namespace zunta::session
