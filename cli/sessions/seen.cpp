
/*
 * Registers `seen`, which marks the referenced session as viewed through the status machine.
 */
#include "commands.h"
#include "open_service.h"
#include "session/session_service.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::cli {

void addSeen(Command& root) {
  Command cmd = root.subcommand("seen", "Marca como vista (\"pronto para revisar\" vira \"ocioso\").");
  auto reference = std::make_shared<std::string>();
  cmd.option("session", *reference).required();
  cmd.run([reference] {
    auto service = openSessionService();
    // The store turns the reference into the full id first; if that lookup throws, no status
    // changes.
    service->status().markSeen(service->store().findSession(*reference).id);
  });
}

}  // namespace zunta::cli
