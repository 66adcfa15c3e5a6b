/*
 * Registers `stop`, which ends a session through the lifecycle and confirms it.
 */
#include <iostream>

#include "commands.h"
#include "foundation/text.h"
#include "open_service.h"
#include "session/session_lifecycle.h"
#include "session/session_service.h"
#include "store/record_types.h"
#include "store/session_record.h"

namespace zunta::cli {

void addStop(Command& root) {
  Command cmd = root.subcommand("stop", "Para a sessão (encerra o tmux; o worktree fica).");
  auto reference = std::make_shared<std::string>();
  cmd.option("session", *reference).required();
  cmd.run([reference] {
    auto service = openSessionService();
    // The lifecycle resolves the reference itself and returns the session, so the confirmation can
    // show its short id and name whatever form was typed.
    store::Session session = service->lifecycle().stop(*reference);
    std::cout << "parada: " << session.shortId() << " " << foundation::displayLine(session.name) << "\n";
  });
}

}  // namespace zunta::cli
