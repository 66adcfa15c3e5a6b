#include <CLI/CLI.hpp>
#include <iostream>

#include "commands.h"
#include "sessions/open_service.h"

namespace zunta::cli {

void addStop(CLI::App& root) {
  auto* cmd = root.add_subcommand("stop", "Para a sessão (encerra o tmux; o worktree fica).");
  auto reference = std::make_shared<std::string>();
  cmd->add_option("session", *reference)->required();
  cmd->callback([reference] {
    auto service = openSessionService();
    store::Session session = service->stop(*reference);
    std::cout << "parada: " << session.shortId() << " " << session.name << "\n";
  });
}

}  // namespace zunta::cli
