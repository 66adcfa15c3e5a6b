// What git says about the sessions' folders, asked before the write transaction so that no lock is held
// across a run of git.
#include <filesystem>

#include "foundation/executable_locator.h"
#include "foundation/git.h"
#include "foundation/standard_path.h"
#include "store/importer_rows.h"

namespace zunta::store {

namespace {

FolderFacts inspect(const std::optional<foundation::Git>& git, const std::string& path) {
  FolderFacts facts;
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return facts;
  facts.root = path;  // outside a repository, or without git, the folder is its own root
  if (!git) return facts;
  if (auto root = git->mainRepositoryRoot(path)) facts.root = foundation::standardPath(*root);
  facts.linkedWorktree = std::filesystem::is_directory(path, error) && git->isLinkedWorktree(path);
  return facts;
}

}  // namespace

std::string worktreeOf(const nlohmann::json& row) {
  std::string worktree = QuovImporter::text(field(row, "worktree_path")).value_or("");
  return worktree.empty() ? worktree : foundation::standardPath(worktree);
}

std::map<std::string, FolderFacts> inspectFolders(const std::vector<nlohmann::json>& sessions,
                                                  const std::string& home, const foundation::Host& host) {
  std::optional<foundation::Git> git;
  if (auto found = host.tools().locate("git")) git.emplace(*found, host);
  std::map<std::string, FolderFacts> folders;
  folders.emplace(home, inspect(git, home));
  for (const auto& row : sessions) {
    std::string worktree = worktreeOf(row);
    if (!folders.contains(worktree)) folders.emplace(worktree, inspect(git, worktree));
  }
  return folders;
}

}  // namespace zunta::store
