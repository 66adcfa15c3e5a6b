#pragma once
// The default root of a project's worktrees, <parent>/.zunta-worktrees/<name>, lies beside the project,
// where others may write (a shared folder): both of its folders are used only as real folders of the
// user's own that nobody else may write, so nobody else can put or change the code an agent works on.
#include <filesystem>
#include <optional>
#include <string>

namespace zunta::session::WorktreeRoot {

// Makes each of the root's two folders, or takes the one there only when it is the user's own;
// ZuntaError::invalid names the one refused, with nothing made below it.
void make(const std::filesystem::path& root);

// For a worktree under such a root: why the root may no longer be used (the first of its two folders
// that is not the user's own); nothing otherwise, and for a worktree anywhere else.
std::optional<std::string> refusal(const std::filesystem::path& worktree);

}  // namespace zunta::session::WorktreeRoot
