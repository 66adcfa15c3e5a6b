#include <CLI/CLI.hpp>
#include <iostream>

#include "commands.h"
#include "sessions/open_service.h"
#include "shared.h"

namespace zunta::cli {

void addResume(CLI::App& root) {
  auto* cmd = root.add_subcommand("resume", "Retoma uma sessão parada, continuando a conversa do agente.");
  auto reference = std::make_shared<std::string>();
  auto attach = std::make_shared<bool>(false);
  cmd->add_option("session", *reference)->required();
  cmd->add_flag("--attach", *attach);
  cmd->callback([reference, attach] {
    std::string id;
    {
      auto service = openSessionService();
      store::Session session = service->resume(*reference);
      std::cout << "retomada: " << session.shortId() << " " << session.name << "\n";
      id = session.id;
    }
    if (*attach) attachSession(id);
  });
}

}  // namespace zunta::cli
