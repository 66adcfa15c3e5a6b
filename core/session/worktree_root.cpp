/*
 * Creates and checks the two folders above a project's worktrees through OwnFolder, the outer one
 * first in both cases.
 */
#include "session/worktree_root.h"

#include "foundation/own_folder.h"

namespace zunta::session::WorktreeRoot {
namespace {

constexpr std::string_view kWhat = "A pasta dos worktrees";

}  // namespace

void make(const std::filesystem::path& root) {
  foundation::OwnFolder::make(root.parent_path(), 0755, kWhat);
  foundation::OwnFolder::make(root, 0755, kWhat);
}

std::optional<std::string> refusal(const std::filesystem::path& worktree) {
  const std::filesystem::path root = worktree.parent_path();
  // For /src/.zunta-worktrees/app/fix the root is app and its parent has this name; a worktree
  // elsewhere is not checked.
  if (root.parent_path().filename() != ".zunta-worktrees") return std::nullopt;
  if (auto why = foundation::OwnFolder::refusal(root.parent_path(), kWhat)) return why;
  return foundation::OwnFolder::refusal(root, kWhat);
}

}  // namespace zunta::session::WorktreeRoot
