/*
 * Derives branch names from a text and a session id, and moves a session's branch to the name its
 * title gives. A series of early returns leaves alone any session without a worktree or whose
 * branch is not the automatic one; after that git is changed first and the record second.
 */
#include "session/branch_rename.h"

#include "foundation/slug.h"
#include "session/session_lifecycle.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {

std::string automaticBranchName(const std::string& text, const std::string& sessionId) {
  return "zunta/" + foundation::Slug::summary(text, 5, 32) + "-" + sessionId.substr(0, 4);
}

void renameAutoBranch(SessionService& service, const std::string& id, const std::string& title) {
  try {
    auto session = service.store().session(id);
    if (!session || !session->usesWorktree || !session->branch) return;
    auto git = service.tools().git();
    if (!git) return;
    const std::string old = *session->branch;
    // Recomputes the name from the prompt. After a rename the branch comes from a title and no
    // longer matches, so later titles leave it alone while the prompt stays the same.
    if (old != automaticBranchName(session->prompt.value_or("sessao"), session->id)) return;
    const std::string renamed = automaticBranchName(title, session->id);
    if (renamed == old) return;
    if (git->branchExists(session->worktreePath, renamed) || git->hasUpstream(session->worktreePath, old))
      return;
    // If this throws, the record is not touched and keeps the old name.
    git->renameBranch(session->worktreePath, old, renamed);
    service.lifecycle().update(id, [&](store::Session& row) { row.branch = renamed; });
    try {
      service.status().record(id, store::EventKind::branchRenamed, old + " → " + renamed);
    } catch (const std::exception&) {
    }
  } catch (const std::exception&) {
  }
}

}  // namespace zunta::session
