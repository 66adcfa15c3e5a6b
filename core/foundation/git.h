#pragma once
// The driver of the git program. Queries fail soft (nothing, false, 0); changes throw
// ZuntaError::command with git's output. Each call is one or two runs of git in a named folder.
#include <optional>
#include <string>
#include <vector>

#include "foundation/host.h"

namespace zunta::foundation {

class Git {
 public:
  // git runs in the host's environment.
  Git(std::string executable, Host host) : executable_(std::move(executable)), host_(std::move(host)) {}

  const std::string& executable() const { return executable_; }
  const Host& host() const { return host_; }

  std::optional<std::string> repositoryRoot(const std::string& folder) const;

  // What one run of git tells of a folder: the repository's top level (none outside one), whether
  // HEAD has a commit, and the short name of the current branch (none on a detached or unborn HEAD).
  struct Checkout {
    std::optional<std::string> root;
    bool hasCommits = false;
    std::optional<std::string> branch;
  };
  Checkout checkout(const std::string& folder) const;
  // The short branch name; nothing on a detached HEAD.
  std::optional<std::string> currentBranch(const std::string& folder) const;
  bool hasCommits(const std::string& folder) const;
  bool branchExists(const std::string& repo, const std::string& branch) const;
  bool hasUpstream(const std::string& folder, const std::string& branch) const;
  bool hasUncommittedChanges(const std::string& folder) const;
  int changedFileCount(const std::string& folder) const;
  // `git status --short` in the folder, trimmed; nothing when git fails there.
  std::optional<std::string> shortStatus(const std::string& folder) const;
  // Commits ahead of the upstream, else ahead of `base`, else 0.
  int unpushedCommits(const std::string& folder, const std::optional<std::string>& base = std::nullopt) const;
  // The main checkout's folder, also from a linked worktree.
  std::optional<std::string> mainRepositoryRoot(const std::string& folder) const;
  // The same, and from the same run of git what `checkout` tells of that main checkout when the
  // folder lies in it (none when it lies in a linked worktree).
  std::optional<std::string> mainRepositoryRoot(const std::string& folder,
                                                std::optional<Checkout>& main) const;
  // True inside a linked worktree (one made by `git worktree add`), false in a main checkout or
  // outside a repository.
  bool isLinkedWorktree(const std::string& folder) const;

  // Creates the parent folder of `path`, then the worktree (a new branch from `base` or HEAD when
  // `branch` does not exist, else that branch as it is); answers whether it made the branch. A branch or base
  // beginning with
  // "-" throws ZuntaError::invalid.
  bool addWorktree(const std::string& repo, const std::string& path, const std::string& branch,
                   const std::optional<std::string>& base = std::nullopt) const;
  void removeWorktree(const std::string& repo, const std::string& path, bool force) const;
  void deleteBranch(const std::string& repo, const std::string& branch, bool force) const;
  // Drops git's entries of worktrees whose folders are gone ("worktree prune").
  void pruneWorktrees(const std::string& repo) const;
  // What git lists of the worktree at `path` of `repo` (its lock: a `worktree add` holds one while
  // it makes the worktree); nothing when git lists none there or cannot tell.
  struct WorktreeEntry {
    bool locked = false;
  };
  std::optional<WorktreeEntry> worktreeEntry(const std::string& repo, const std::string& path) const;
  // Removes the worktree at `path` with whatever it holds, a locked one too ("remove --force --force").
  void discardWorktree(const std::string& repo, const std::string& path) const;
  // Removes git's own entry of the worktree at `path` (<common dir>/worktrees/<name>) as a killed
  // `worktree add` may leave it: one git cannot read fails every git command that looks at the
  // worktrees. The entry is the one whose gitdir names `path`/.git, or, before git wrote that, the one
  // named after the folder with no gitdir. Answers false when it could not be removed.
  bool dropWorktreeEntry(const std::string& repo, const std::string& path) const;
  // The lock file of the branch's ref (refs/heads/<branch>.lock in the common dir), which a git killed
  // while it wrote the ref leaves behind; nothing when git cannot tell where it would be.
  std::optional<std::string> branchLockFile(const std::string& repo, const std::string& branch) const;
  // How many commits of `branch` no other branch, tag or remote branch reaches: 0 when deleting the
  // branch loses none. Nothing when git cannot tell.
  std::optional<int> commitsOnlyOn(const std::string& repo, const std::string& branch) const;
  void renameBranch(const std::string& repo, const std::string& from, const std::string& to) const;

  // Copies the ignored environment files (.env, .env.*, .env-*, .env_*) and the ignored files named
  // by .worktreeinclude from a checkout into a new worktree, modes kept, never overwriting.
  // Answers the relative paths copied, in order. Never throws.
  std::vector<std::string> copyEnvFiles(const std::string& from, const std::string& to) const noexcept;
  // The same from a repository's top level already known.
  std::vector<std::string> copyEnvFilesFromRoot(const std::string& root,
                                                const std::string& to) const noexcept;
  // The ignored files named by <root>/.worktreeinclude.
  std::vector<std::string> includedFiles(const std::string& root) const;

  static constexpr std::size_t maxCopiedCandidates = 5000;
  static constexpr long long maxCopiedBytes = 50'000'000;

 private:
  std::string executable_;
  Host host_;
};

}  // namespace zunta::foundation
