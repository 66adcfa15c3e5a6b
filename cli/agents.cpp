#include <CLI/CLI.hpp>
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.h"
#include "config/agent_availability.h"
#include "foundation/executable_locator.h"
#include "foundation/paths.h"
#include "shared.h"

namespace zunta::cli {
namespace {

struct AgentsOptions {
  bool noVersion = false;
  bool json = false;
};

nlohmann::json orNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nullptr;
}

void run(const AgentsOptions& options) {
  config::ZuntaConfig loaded = loadConfig();
  std::vector<config::AgentAvailability> found = config::availabilities(
      loaded.sortedAgents(), foundation::ExecutableLocator::shared(), !options.noVersion);
  auto custom = [&](const std::string& id) { return loaded.userAgentIds.contains(id); };

  if (options.json) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& entry : found) {
      list.push_back({{"id", entry.agent.id},
                      {"name", entry.agent.name},
                      {"cmd", entry.agent.cmd},
                      {"installed", entry.isInstalled()},
                      {"path", orNull(entry.path)},
                      {"version", orNull(entry.version)},
                      {"status", std::string(config::toString(entry.agent.status))},
                      {"custom", custom(entry.agent.id)}});
    }
    std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    return;
  }

  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "ESTADO", "DETECÇÃO", "VERSÃO / INSTALAR"}};
  for (const auto& entry : found) {
    std::optional<std::string> last = entry.isInstalled() ? entry.version : entry.agent.install;
    rows.push_back({entry.agent.id + (custom(entry.agent.id) ? " *" : ""), entry.agent.name,
                    entry.isInstalled() ? "instalado" : "ausente",
                    std::string(config::toString(entry.agent.status)), last.value_or("-")});
  }
  printTable(rows);
  if (!loaded.userAgentIds.empty())
    std::cout << "\n* personalizado em " << foundation::ZuntaPaths::standard().agentsFile().string() << "\n";
}

}  // namespace

void addAgents(CLI::App& root) {
  auto* cmd = root.add_subcommand("agents", "Lista os agentes configurados e se estão instalados.");
  auto options = std::make_shared<AgentsOptions>();
  cmd->add_flag("--no-version", options->noVersion, "Não roda --version de cada agente (mais rápido).");
  cmd->add_flag("--json", options->json, "Saída em JSON.");
  cmd->callback([options] { run(*options); });
}

}  // namespace zunta::cli
