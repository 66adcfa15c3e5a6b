/*
 * Lists the providers, optionally only those for one agent, with the state of the keys each one
 * refers to. runProviders builds a row per provider, and keyState collects that provider's
 * keychain references and asks the secret store which are missing. The output names references,
 * not key values.
 */
#include <algorithm>
#include <memory>
#include <optional>
#include <set>

#include "commands.h"
#include "config/zunta_config.h"
#include "foundation/secret_store.h"
#include "key_state.h"
#include "shared.h"

namespace zunta::cli {
namespace {

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
  std::string out;
  // The separator is left out while the result is still empty, so "a" and "b" with "," give "a,b".
  for (const auto& item : items) out += (out.empty() ? "" : separator) + item;
  return out;
}

// "-" without Keychain references, "ok" when all are stored, else the command that stores them (all of
// them, sorted, so the hint is the same whichever one is missing).
std::string keyState(const config::ProviderDefinition& provider, foundation::SecretStore& store) {
  // A set, because the provider and its variants may refer to the same key, which should be
  // checked and named once.
  std::set<std::pair<std::string, std::string>> refs;
  auto gather = [&](const config::SecretEnvironment& env) {
    for (const auto& [name, value] : env)
      if (value.kind() == foundation::SecretValue::Kind::keychain)
        refs.emplace(value.service(), value.account());
  };
  gather(provider.env);
  for (const auto& [agent, variant] : provider.variants) gather(variant.env);
  if (refs.empty()) return "-";
  const auto missing = missingKeys({refs.begin(), refs.end()}, store);
  // No answer from the store is kept apart from an empty list of missing keys, which means all are
  // there.
  if (!missing) return unreachableKeyState();
  if (missing->empty()) return "ok";
  std::vector<std::string> names;
  for (const auto& [service, account] : refs) names.push_back(service + "/" + account);
  // The set orders by service and then account, which can differ from the order of the joined
  // text: "a" comes before "a-b", yet "a-b/c" sorts before "a/z".
  std::sort(names.begin(), names.end());
  return "falta: zunta secret set " + joined(names, ", ");
}

void runProviders(const std::optional<std::string>& agent) {
  config::ZuntaConfig config = loadConfig();
  auto providers = agent ? config.providersFor(*agent) : config.sortedProviders();
  foundation::SecretStore& keychain = host().secrets();
  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "AGENTES", "CHAVE"}};
  for (const auto& provider : providers) {
    auto agents = provider.supportedAgents();
    rows.push_back({provider.id + (config.userProviderIds.contains(provider.id) ? " *" : ""), provider.name,
                    agents.empty() ? "todos" : joined(agents, ","), keyState(provider, keychain)});
  }
  printTable(rows);
}

}  // namespace

void addProviders(Command& root) {
  Command command = root.subcommand("providers", "Lista os providers e se as chaves estão cadastradas.");
  auto agent = std::make_shared<std::optional<std::string>>();
  command.option("--agent", *agent, "Mostra só os providers que servem para este agente.");
  command.run([agent] { runProviders(*agent); });
}

}  // namespace zunta::cli
