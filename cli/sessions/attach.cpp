#include <CLI/CLI.hpp>

#include "commands.h"
#include "frame.h"

namespace zunta::cli {

void addAttach(CLI::App& root) {
  auto* cmd = root.add_subcommand("attach", "Entra no terminal da sessão (sair sem parar: Ctrl-b d).");
  auto ref = std::make_shared<std::string>();
  cmd->add_option("session", *ref, "ID, prefixo do ID ou nome.")->required();
  cmd->callback([ref] { throw UsageError("A sessão não está rodando. Retome com: zunta resume " + *ref); });
}

}  // namespace zunta::cli
