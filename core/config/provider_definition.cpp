/*
 * Layers provider settings as written and turns them into the checked form that answers questions
 * about agents. Entries keep their fields optional so that merging can tell a field left out from
 * one set to empty. Merging has to come before resolving, because a resolved definition has
 * defaults filled in and no longer shows which fields were written.
 */
#include "config/provider_definition.h"

#include <algorithm>
#include <set>

#include "foundation/config_error.h"

namespace zunta::config {
namespace {

// The bound at 0x80 keeps the locale-dependent isalnum from admitting other bytes, and the cast
// keeps its argument in the range it accepts.
bool isVariableName(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) || u == '_');
  });
}

SecretEnvironment parseEnv(const std::optional<std::map<std::string, std::string>>& table,
                           const std::string& section) {
  SecretEnvironment result;
  if (!table) return result;
  for (const auto& [name, value] : *table) {
    if (!isVariableName(name))
      throw ConfigError::invalidValue(section, "env", "nome de variável inválido: " + name);
    result.emplace(name, foundation::SecretValue::parse(value));
  }
  return result;
}

// An absent value leaves the lower layer alone, but a present empty one still replaces it: an
// overlay with an empty args list clears inherited arguments.
template <class T>
void take(std::optional<T>& mine, const std::optional<T>& theirs) {
  if (theirs) mine = theirs;
}

}  // namespace

bool ProviderDefinition::supports(const std::string& agent) const {
  if (agents.empty() && variants.empty()) return true;
  return std::find(agents.begin(), agents.end(), agent) != agents.end() || variants.contains(agent);
}

std::vector<std::string> ProviderDefinition::supportedAgents() const {
  std::set<std::string> ids(agents.begin(), agents.end());
  for (const auto& [agent, variant] : variants) ids.insert(agent);
  return {ids.begin(), ids.end()};
}

std::optional<ProviderVariant> ProviderDefinition::settings(const std::string& agent) const {
  if (!supports(agent)) return std::nullopt;
  ProviderVariant result{env, args, std::nullopt};
  if (auto found = variants.find(agent); found != variants.end()) {
    for (const auto& [name, value] : found->second.env) result.env.insert_or_assign(name, value);
    // Variables of the same name are replaced, but arguments add up: provider args [a] and variant
    // args [b] give [a, b].
    result.args.insert(result.args.end(), found->second.args.begin(), found->second.args.end());
    result.modelPrefix = found->second.modelPrefix;
  }
  return result;
}

ProviderEntry ProviderEntry::merged(const ProviderEntry& other) const {
  ProviderEntry result = *this;
  take(result.name, other.name);
  take(result.env, other.env);
  take(result.args, other.args);
  take(result.models, other.models);
  take(result.agents, other.agents);
  take(result.enabled, other.enabled);
  if (other.variants) {
    std::map<std::string, ProviderVariantEntry> merged =
        variants.value_or(std::map<std::string, ProviderVariantEntry>{});
    for (const auto& [agent, overlay] : *other.variants) {
      // An agent new to the table is copied whole; only one present in both layers needs the merge
      // by field below.
      auto [slot, added] = merged.try_emplace(agent, overlay);
      if (added) continue;
      take(slot->second.env, overlay.env);
      take(slot->second.args, overlay.args);
      take(slot->second.modelPrefix, overlay.modelPrefix);
    }
    result.variants = std::move(merged);
  }
  // An empty table means the same as none, so one form is kept and such entries compare equal.
  if (result.variants && result.variants->empty()) result.variants.reset();
  return result;
}

// The enabled flag is not looked at here, so a caller that wants to leave out disabled providers
// has to read it from the entry.
ProviderDefinition ProviderEntry::resolved(const std::string& id) const {
  const std::string section = "providers." + id;
  ProviderDefinition provider;
  if (variants) {
    for (const auto& [agent, entry] : *variants) {
      ProviderVariant variant;
      variant.env = parseEnv(entry.env, section + ".for." + agent);
      variant.args = entry.args.value_or(std::vector<std::string>{});
      // Keeps the rule that a prefix is absent or non-empty, and lets an overlay drop an inherited
      // prefix by writing an empty one.
      if (entry.modelPrefix && !entry.modelPrefix->empty()) variant.modelPrefix = entry.modelPrefix;
      provider.variants.emplace(agent, std::move(variant));
    }
  }
  provider.env = parseEnv(env, section);
  provider.id = id;
  provider.name = name.value_or(id);
  provider.args = args.value_or(std::vector<std::string>{});
  provider.models = models.value_or(std::vector<std::string>{});
  provider.agents = agents.value_or(std::vector<std::string>{});
  return provider;
}

}  // namespace zunta::config
