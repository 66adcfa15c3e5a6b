#pragma once
// What a session's creation is making before the session's row exists: the worktree folder and its
// branch. Written before git makes them and deleted with the row's insert, so a creation killed
// midway leaves a record of what it may have left behind.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/record_types.h"

namespace zunta::store {

struct SessionCreation {
  static constexpr std::string_view databaseTableName = "sessionCreation";

  std::string sessionId;
  // The project folder, the repository in which git makes the worktree.
  std::string repository;
  std::string worktreePath;
  std::optional<std::string> branch;
  // Whether the branch did not exist before the creation; nothing when that was not asked (a derived
  // name, which holds part of the session's random id).
  std::optional<bool> branchIsNew;
  // Nothing was at worktreePath before the creation: whatever is there now is its own.
  bool folderIsNew = false;
  // The creating process; a record whose process is gone is a creation that never ended.
  int64_t pid = 0;
  TimePoint startedAt{};

  bool operator==(const SessionCreation&) const = default;
};

}  // namespace zunta::store
