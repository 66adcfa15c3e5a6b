#include <CLI/CLI.hpp>

#include "commands.h"
#include "sessions/open_service.h"

namespace zunta::cli {

void addSeen(CLI::App& root) {
  auto* cmd = root.add_subcommand("seen", "Marca como vista (\"pronto para revisar\" vira \"ocioso\").");
  auto reference = std::make_shared<std::string>();
  cmd->add_option("session", *reference)->required();
  cmd->callback([reference] {
    auto service = openSessionService();
    service->markSeen(service->store().findSession(*reference).id);
  });
}

}  // namespace zunta::cli
