#pragma once
// Folders that a repository or a shared parent can bring (`.zunta/` in a worktree, the worktree root)
// are used only as real folders of the user's own: not a link, this user's, and written by nobody
// else. Files in them are written without following links. A refusal throws ZuntaError::invalid with
// the folder or file named, before anything is made, written or chmodded.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zunta::foundation::OwnFolder {

// Why `folder` may not be used, with `what` naming it ("A pasta dos worktrees"); nothing when it is
// missing or is a real folder of this user's that group and others may not write.
std::optional<std::string> refusal(const std::filesystem::path& folder, std::string_view what);

// Why `folder` may not be used as a private folder (makePrivate): a link, not a folder, another
// user's; nothing when it is missing or may be used (and then made 0700).
std::optional<std::string> privateRefusal(const std::filesystem::path& folder);

// `folder` made (its parent must exist) with `mode`, never one that group or others may write, or
// checked as `refusal` does when it is there.
void make(const std::filesystem::path& folder, mode_t mode, std::string_view what);

// A folder only its owner may enter: made 0700, or, when it is there, a real folder of this user's
// that is then set to 0700.
void makePrivate(const std::filesystem::path& folder);

// Refuses a link, or anything but a plain file, standing at `file`; a missing file passes.
void refuseLink(const std::filesystem::path& file);

// `contents` written whole and atomically to `file` with mode 0600, in its folder made private
// (makePrivate), never through a link: a link at `file` is refused.
void writePrivateFile(const std::filesystem::path& file, std::string_view contents);

}  // namespace zunta::foundation::OwnFolder
