/*
 * Registers `resume`, which restarts a session through the lifecycle, prints its short id and name
 * with any notice as a warning, and can then attach to it.
 */
#include <iostream>

#include "commands.h"
#include "foundation/text.h"
#include "open_service.h"
#include "session/session_lifecycle.h"
#include "session/session_service.h"
#include "shared.h"
#include "store/session_record.h"

namespace zunta::cli {

void addResume(Command& root) {
  Command cmd = root.subcommand("resume", "Retoma uma sessão parada, continuando a conversa do agente.");
  auto reference = std::make_shared<std::string>();
  auto attach = std::make_shared<bool>(false);
  cmd.option("session", *reference).required();
  cmd.flag("--attach", *attach);
  cmd.run([reference, attach] {
    // Only the id leaves the inner block: the service is destroyed at its closing brace, before
    // attachSession, which returns only by throwing.
    std::string id;
    {
      auto service = openSessionService();
      store::Session session = service->lifecycle().resume(*reference);
      std::cout << "retomada: " << session.shortId() << " " << foundation::displayLine(session.name) << "\n";
      if (auto notice = service->lifecycle().resumeNotice(session)) warn(*notice);
      id = session.id;
    }
    if (*attach) attachSession(id);
  });
}

}  // namespace zunta::cli
