/*
 * Prints a table of the configured MCP servers with the state of the keychain entries they refer
 * to, then the agents that receive them. runMcp asks keyState for the last cell of each row;
 * keyState collects the references and leaves the store reads to missingKeys. Only service and
 * account names reach the output, not the values.
 */
#include <iostream>

#include "commands.h"
#include "config/zunta_config.h"
#include "foundation/paths.h"
#include "foundation/secret_store.h"
#include "foundation/text.h"
#include "key_state.h"
#include "shared.h"

namespace zunta::cli {
namespace {

std::string joinedOrAll(const std::vector<std::string>& items) {
  if (items.empty()) return "todos";
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// Every reference is checked; the missing ones are named in gathering order (environment, then headers).
std::string keyState(const config::McpServer& server, foundation::SecretStore& store) {
  std::vector<std::pair<std::string, std::string>> refs;
  for (const auto* map : {&server.env, &server.headers})
    for (const auto& [name, value] : *map)
      if (value.kind() == foundation::SecretValue::Kind::keychain)
        refs.emplace_back(value.service(), value.account());
  // Without keychain references the store is not read for this server.
  if (refs.empty()) return "-";
  const auto missing = missingKeys(refs, store);
  if (!missing) return unreachableKeyState();
  std::string names;
  for (const auto& [service, account] : *missing)
    names += (names.empty() ? "" : ", ") + service + "/" + account;
  // With two keys missing from service s the cell reads "falta: s/a, s/b"; an empty list means all
  // were found.
  return names.empty() ? "ok" : "falta: " + names;
}

void runMcp() {
  config::ZuntaConfig config = loadConfig();
  // Returns before the secret store is asked for, as there is nothing to look up.
  if (config.mcp.empty()) {
    std::cout << "Nenhum servidor MCP cadastrado. Crie o arquivo com: zunta config init  (e edite "
              << foundation::displayLine(standardPaths().mcpFile().string()) << ")\n";
    return;
  }
  foundation::SecretStore& keychain = host().secrets();
  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "TIPO", "AGENTES", "PROJETOS", "CHAVES"}};
  for (const auto& [id, server] : config.mcp)  // a std::map: ascending id order
    rows.push_back({id, server.name, std::string(config::toString(server.transport)),
                    joinedOrAll(server.agents), joinedOrAll(server.projects), keyState(server, keychain)});
  printTable(rows);
  std::string agents;
  for (const auto& agent : config.sortedAgents())
    if (agent.mcp) agents += (agents.empty() ? "" : ", ") + agent.id;
  std::cout << "\nAgentes que recebem MCP do Zunta: " << foundation::displayLine(agents) << "\n";
}

}  // namespace

void addMcp(Command& root) {
  root.subcommand("mcp", "Servidores MCP do Zunta (~/.config/zunta/mcp.toml), entregues a qualquer agente.")
      .run(runMcp);
}

}  // namespace zunta::cli
