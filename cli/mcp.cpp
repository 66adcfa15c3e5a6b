#include <iostream>

#include "commands.h"
#include "config/zunta_config.h"
#include "foundation/keychain_store.h"
#include "foundation/paths.h"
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
  std::vector<const foundation::SecretValue*> refs;
  for (const auto* map : {&server.env, &server.headers})
    for (const auto& [name, value] : *map)
      if (value.kind() == foundation::SecretValue::Kind::keychain) refs.push_back(&value);
  if (refs.empty()) return "-";
  std::string missing;
  for (const auto* ref : refs) {
    bool found = false;
    try {
      found = store.read(ref->service(), ref->account()).has_value();
    } catch (const foundation::SecretError&) {
    }
    if (!found) missing += (missing.empty() ? "" : ", ") + ref->service() + "/" + ref->account();
  }
  return missing.empty() ? "ok" : "falta: " + missing;
}

void runMcp() {
  config::ZuntaConfig config = loadConfig();
  if (config.mcp.empty()) {
    std::cout << "Nenhum servidor MCP cadastrado. Crie o arquivo com: zunta config init  (e edite "
              << foundation::ZuntaPaths::standard().mcpFile().string() << ")\n";
    return;
  }
  foundation::KeychainStore keychain;
  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "TIPO", "AGENTES", "PROJETOS", "CHAVES"}};
  for (const auto& [id, server] : config.mcp)  // a std::map: ascending id order
    rows.push_back({id, server.name, std::string(config::toString(server.transport)),
                    joinedOrAll(server.agents), joinedOrAll(server.projects), keyState(server, keychain)});
  printTable(rows);
  std::string agents;
  for (const auto& agent : config.sortedAgents())
    if (agent.mcp) agents += (agents.empty() ? "" : ", ") + agent.id;
  std::cout << "\nAgentes que recebem MCP do Zunta: " << agents << "\n";
}

}  // namespace

void addMcp(Command& root) {
  root.subcommand("mcp", "Servidores MCP do Zunta (~/.config/zunta/mcp.toml), entregues a qualquer agente.")
      .run(runMcp);
}

}  // namespace zunta::cli
