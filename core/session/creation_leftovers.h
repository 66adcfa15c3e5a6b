#pragma once
// What a creation leaves behind when it is killed between making its worktree and storing its session
// (a `kill -9` of `new`, of `mcp-bridge` mid-spawn): the record it wrote before git made anything
// (store/creation_record.h) names the folder and the branch, and the next creation removes them.
#include <chrono>
#include <string>

#include "foundation/git.h"
#include "session/session_creation.h"
#include "store/creation_record.h"
#include "store/record_types.h"

namespace zunta::store {
class ZuntaStore;
}

namespace zunta::session {

class SessionTools;

// The record of the worktree `plan` makes for the session `id`, by this process; `branchIsNew` as
// far as it was asked.
store::SessionCreation creationRecord(const std::string& id, const WorktreePlan& plan,
                                      std::optional<bool> branchIsNew, store::TimePoint now);

// Removes what the creation of `record` may have made: its worktree with whatever it holds, its
// folder when nothing was there before it, and its branch unless that existed before or holds a
// commit that nothing else reaches. False when something stays that a later try may remove.
bool removeCreationLeftovers(const foundation::Git& git, const store::SessionCreation& record);

// Removes the leftovers of every creation whose process is gone, and its record with them. One whose
// worktree or branch git holds locked is left while its record is younger than `lockGrace`: a git that
// outlived its creator may still be making them (past that, the lock is one a killed git left). Never
// throws.
void removeAbandonedCreations(const store::ZuntaStore& store, const SessionTools& tools,
                              std::chrono::seconds lockGrace);
// The grace a creation gives a locked worktree of another one.
inline constexpr std::chrono::seconds kLockedWorktreeGrace{120};

}  // namespace zunta::session
