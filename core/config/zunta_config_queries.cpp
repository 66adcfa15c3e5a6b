// Lookups, display orders and the per-project and theme choices of a loaded configuration.
#include <algorithm>

#include "config/entry_decoding.h"
#include "config/name_order.h"
#include "config/presets.h"
#include "config/zunta_config.h"
#include "foundation/atomic_file.h"
#include "foundation/paths.h"

namespace zunta::config {
namespace {

// The map hands over its definitions in id order and the stable sort keeps that order for equal
// names, so two entries with the same name appear by id on every call.
template <class Definition>
std::vector<Definition> byName(const std::map<std::string, Definition>& definitions) {
  std::vector<Definition> list;
  list.reserve(definitions.size());
  for (const auto& [id, definition] : definitions) list.push_back(definition);
  std::stable_sort(list.begin(), list.end(),
                   [](const Definition& a, const Definition& b) { return nameLess(a.name, b.name); });
  return list;
}

// Error is a function that builds the exception from the id, called only on a miss. The returned
// reference points into the map, so callers of the four lookups must not keep it beyond the
// configuration or the entry.
template <class Definition, class Error>
const Definition& find(const std::map<std::string, Definition>& definitions, const std::string& id,
                       Error error) {
  auto found = definitions.find(id);
  if (found == definitions.end()) throw error(id);
  return found->second;
}

}  // namespace

const AgentDefinition& ZuntaConfig::agent(const std::string& id) const {
  return find(agents, id, ConfigError::unknownAgent);
}

const ProviderDefinition& ZuntaConfig::provider(const std::string& id) const {
  return find(providers, id, ConfigError::unknownProvider);
}

const CompressorDefinition& ZuntaConfig::compressor(const std::string& id) const {
  return find(compressors, id, ConfigError::unknownCompressor);
}

const TeamTemplate& ZuntaConfig::team(const std::string& id) const {
  return find(teams, id, ConfigError::unknownTeam);
}

std::vector<AgentDefinition> ZuntaConfig::sortedAgents() const {
  return byName(agents);
}
std::vector<ProviderDefinition> ZuntaConfig::sortedProviders() const {
  return byName(providers);
}
std::vector<CompressorDefinition> ZuntaConfig::sortedCompressors() const {
  return byName(compressors);
}
std::vector<TeamTemplate> ZuntaConfig::sortedTeams() const {
  return byName(teams);
}

// Appearances are compared as text, which puts dark ahead of light. Names compare by character
// value, unlike in byName: "Zebra" comes before "amber".
std::vector<ThemeDefinition> ZuntaConfig::sortedThemes() const {
  std::vector<ThemeDefinition> list;
  for (const auto& [id, theme] : themes) list.push_back(theme);
  std::stable_sort(list.begin(), list.end(), [](const ThemeDefinition& a, const ThemeDefinition& b) {
    auto appearanceA = toString(a.appearance), appearanceB = toString(b.appearance);
    if (appearanceA != appearanceB) return appearanceA < appearanceB;
    return a.name < b.name;
  });
  return list;
}

// Filters a sorted copy; erase_if keeps the remaining elements in order, so the result is still
// sorted by name.
std::vector<ProviderDefinition> ZuntaConfig::providersFor(const std::string& agent) const {
  std::vector<ProviderDefinition> list = sortedProviders();
  std::erase_if(list, [&](const ProviderDefinition& p) { return !p.supports(agent); });
  return list;
}

std::vector<CompressorDefinition> ZuntaConfig::compressorsFor(const std::string& agent) const {
  std::vector<CompressorDefinition> list = sortedCompressors();
  std::erase_if(list, [&](const CompressorDefinition& c) { return !c.supports(agent); });
  return list;
}

// Works on entries rather than on the resolved global templates: each project entry is merged over
// the catalog entry of its id, then replaces or removes the global result.
std::vector<TeamTemplate> ZuntaConfig::teamsForProject(const std::optional<std::string>& projectPath) const {
  if (!projectPath) return sortedTeams();
  std::filesystem::path file = foundation::ZuntaPaths::projectTeamsFile(*projectPath);
  std::optional<std::string> text = foundation::readFile(file);
  // readFile gives nothing for a missing and for an unreadable file alike, so both end here.
  if (!text) return sortedTeams();
  std::map<std::string, TeamEntry> project;
  try {
    project = decodeTeams(*text, file.string());
  } catch (const ConfigError&) {
    return sortedTeams();
  }
  if (project.empty()) return sortedTeams();

  std::map<std::string, TeamEntry> catalog;
  // If the catalog fails to decode, the map stays empty and the project's entries are resolved on
  // their own.
  try {
    catalog = catalogTeams();
  } catch (const ConfigError&) {
  }
  // A scratch configuration with only its teams filled, so that sortedTeams can order the result
  // while this object stays unchanged.
  ZuntaConfig result;
  result.teams = teams;
  for (const auto& [id, entry] : project) {
    auto base = catalog.find(id);
    // The user's global changes are not part of this merge: if the user's file and the project
    // both alter team x, the result is the catalog's x with the project's fields.
    TeamEntry merged = base == catalog.end() ? entry : base->second.merged(entry);
    // Disabling an id in the project also hides the global template of that id.
    if (merged.enabled == false) {
      result.teams.erase(id);
      continue;
    }
    // resolved runs before the map is touched, so an entry that throws leaves the global template
    // of its id in place.
    try {
      result.teams.insert_or_assign(id, merged.resolved(id));
    } catch (const ConfigError&) {
    }
  }
  return result.sortedTeams();
}

// light and dark count only when the preference is "system". The returned reference points into
// themes and lives no longer than its entry.
const ThemeDefinition& ZuntaConfig::theme(const std::string& preference, bool systemIsDark,
                                          const std::string& light, const std::string& dark) const {
  const std::string& wanted = preference == "system" ? (systemIsDark ? dark : light) : preference;
  if (auto found = themes.find(wanted); found != themes.end()) return found->second;
  // The fallback follows the system's appearance, not the wanted theme: an unknown id on a dark
  // system gives zunta-escuro.
  std::string fallback(systemIsDark ? defaultDarkTheme : defaultLightTheme);
  if (auto found = themes.find(fallback); found != themes.end()) return found->second;
  // This check has to precede begin(), which must not be dereferenced on an empty map. Otherwise
  // the theme with the lowest id is the last resort.
  if (themes.empty()) throw ConfigError::invalidValue("themes", "themes", "nenhum tema carregado");
  return themes.begin()->second;
}

}  // namespace zunta::config
