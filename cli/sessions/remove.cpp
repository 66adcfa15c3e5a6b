/*
 * Registers `rm`, which looks up a session, deletes it through the lifecycle with the chosen
 * options and prints what was deleted. The record is read before the deletion and serves both the
 * call and the final line.
 */
#include <iostream>

#include "commands.h"
#include "foundation/text.h"
#include "open_service.h"
#include "session/session_lifecycle.h"
#include "session/session_service.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::cli {
namespace {

struct RemoveOptions {
  std::string reference;
  bool keepWorktree = false;
  bool deleteBranch = false;
  bool force = false;
};

void run(const RemoveOptions& o) {
  auto service = openSessionService();
  // Resolved first: the line names the session as it was, and the full id cannot hit another one.
  const store::Session session = service->store().findSession(o.reference);
  session::SessionLifecycle::DeleteOptions options;
  // The flag is worded the other way round: without --keep-worktree the worktree goes too, while
  // the branch stays unless --delete-branch is given.
  options.removeWorktree = !o.keepWorktree;
  options.deleteBranch = o.deleteBranch;
  options.force = o.force;
  service->lifecycle().deleteSession(session.id, options);
  // Reached only when deleteSession returns; if it throws, nothing is reported as deleted.
  std::cout << "apagada: " << session.shortId() << " " << foundation::displayLine(session.name) << "\n";
}

}  // namespace

void addRemove(Command& root) {
  Command cmd = root.subcommand(
      "rm", "Apaga a sessão e o worktree. Recusa se houver mudança não commitada ou commit sem push.");
  auto o = std::make_shared<RemoveOptions>();
  cmd.option("session", o->reference).required();
  cmd.flag("--keep-worktree", o->keepWorktree, "Mantém o worktree no disco.");
  cmd.flag("--delete-branch", o->deleteBranch, "Apaga também o branch.");
  cmd.flag("--force", o->force, "Apaga mesmo com trabalho não salvo.");
  cmd.run([o] { run(*o); });
}

}  // namespace zunta::cli
