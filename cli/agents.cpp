/*
 * Lists the configured agents and whether each is installed, as a table or as JSON. addAgents()
 * registers the subcommand with its flags, and run() does the work once it is called: it loads the
 * configuration, has the availabilities worked out and prints them. Both forms of output start
 * from the same list.
 */
#include <iostream>

#include "commands.h"
#include "config/agent_availability.h"
#include "foundation/executable_locator.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "json_output.h"
#include "shared.h"

namespace zunta::cli {
namespace {

struct AgentsOptions {
  bool noVersion = false;
  bool json = false;
};

void run(const AgentsOptions& options) {
  config::ZuntaConfig loaded = loadConfig();
  // The flag is negative and the parameter positive: --no-version passes false here.
  std::vector<config::AgentAvailability> found =
      config::availabilities(loaded.sortedAgents(), host(), !options.noVersion);
  auto custom = [&](const std::string& id) { return loaded.userAgentIds.contains(id); };

  if (options.json) {
    std::cout << agentsJson(found, loaded.userAgentIds) << "\n";
    return;
  }

  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "ESTADO", "DETECÇÃO", "VERSÃO / INSTALAR"}};
  for (const auto& entry : found) {
    // The last column depends on the state: the version of an installed agent, the install hint of
    // an absent one, and "-" when that value is missing.
    std::optional<std::string> last = entry.isInstalled() ? entry.version : entry.agent.install;
    rows.push_back({entry.agent.id + (custom(entry.agent.id) ? " *" : ""), entry.agent.name,
                    entry.isInstalled() ? "instalado" : "ausente",
                    std::string(config::toString(entry.agent.effectiveStatus())), last.value_or("-")});
  }
  printTable(rows);
  // Explains the " *" put after the ids above, so it is left out when the user has no agents of
  // their own.
  if (!loaded.userAgentIds.empty())
    std::cout << "\n* personalizado em " << foundation::displayLine(standardPaths().agentsFile().string())
              << "\n";
}

}  // namespace

void addAgents(Command& root) {
  Command cmd = root.subcommand("agents", "Lista os agentes configurados e se estão instalados.");
  // The flags are bound to fields of this object and filled in after this function has returned;
  // the copy of the pointer in the callback keeps it alive until then.
  auto options = std::make_shared<AgentsOptions>();
  cmd.flag("--no-version", options->noVersion, "Não roda --version de cada agente (mais rápido).");
  cmd.flag("--json", options->json, "Saída em JSON.");
  cmd.run([options] { run(*options); });
}

}  // namespace zunta::cli
