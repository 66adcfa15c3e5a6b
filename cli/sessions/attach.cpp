/*
 * Enters a session's terminal by replacing this process with tmux. The session is looked up,
 * checked to be running and marked as seen, and the attach command is copied out. After the output
 * buffers are flushed, execv takes over, so nothing later in the program runs unless it fails.
 */
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "commands.h"
#include "foundation/tmux.h"
#include "frame.h"
#include "open_service.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "shared.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::cli {

void attachSession(const std::string& reference) {
  std::vector<std::string> argv;
  {
    // Lives only in this block, so its destructor runs before execv, which would skip it.
    auto service = openSessionService();
    store::Session session = service->store().findSession(reference);
    const foundation::Tmux tmux = service->tools().requireTmux(session.tmuxServer, session.tmuxSocket);
    if (!tmux.hasSession(session.tmuxName))
      throw UsageError("A sessão não está rodando. Retome com: zunta resume " + session.shortId());
    try {
      service->status().markSeen(session.id);
    } catch (const std::exception&) {
      // entering the terminal matters more than the seen mark
    }
    argv = tmux.attachCommand(session.tmuxName);
  }
  // Whatever was printed must reach the terminal before the process image is replaced.
  std::cout.flush();
  std::cerr.flush();
  // A successful execv discards unflushed stdio buffers.
  std::fflush(nullptr);
  std::vector<char*> args;
  // These pointers refer to the strings in argv, which must stay unchanged until execv; the list
  // must end in a null pointer.
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  execv(args[0], args.data());
  // Reached only when execv fails, since it does not return on success.
  throw ExitStatus{1};
}

void addAttach(Command& root) {
  Command cmd = root.subcommand("attach", "Entra no terminal da sessão (sair sem parar: Ctrl-b d).");
  auto ref = std::make_shared<std::string>();
  cmd.option("session", *ref, "ID, prefixo do ID ou nome.").required();
  cmd.run([ref] { attachSession(*ref); });
}

}  // namespace zunta::cli
