#pragma once
// The one configuration of a process: the embedded catalogs with the user's TOML files laid over them.
//
// Embedded catalogs read (zunta::catalogs::embeddedFile): "agents.toml", "providers.toml", "themes.toml",
// "compressors.toml", "teams.toml"; a name that is not embedded counts as an empty catalog.
// User files (in the configuration directory): agents.toml, providers.toml, themes.toml, mcp.toml,
// teams.toml.
// The catalogs are compiled in already decoded (catalog_snapshot_data.cpp). After editing a catalog text run
//   ZUNTA_UPDATE_SNAPSHOT=1 zunta_config_tests --gtest_filter='CatalogSnapshot.*'
// and rebuild; until then loads parse the text instead (same result, slower).
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/agent_definition.h"
#include "config/compressor_definition.h"
#include "config/mcp_server.h"
#include "config/provider_definition.h"
#include "config/team_template.h"
#include "config/theme_definition.h"
#include "foundation/config_error.h"

namespace zunta::foundation {
struct ZuntaPaths;
}

namespace zunta::config {

// The user's texts (absent: no such file) and the names their parse errors give.
struct UserTexts {
  std::optional<std::string> agents;
  std::optional<std::string> providers;
  std::optional<std::string> themes;
  std::optional<std::string> mcp;
  std::optional<std::string> teams;
  std::string agentsFileName = "agents.toml";
  std::string providersFileName = "providers.toml";
  std::string themesFileName = "themes.toml";
  std::string teamsFileName = "teams.toml";
};

struct ZuntaConfig {
  std::map<std::string, AgentDefinition> agents;
  std::map<std::string, ProviderDefinition> providers;
  std::map<std::string, ThemeDefinition> themes;
  std::map<std::string, McpServer> mcp;
  std::map<std::string, CompressorDefinition> compressors;
  std::map<std::string, TeamTemplate> teams;
  std::vector<ConfigIssue> issues;     // one per enabled entry that failed, in processing order
  std::set<std::string> userAgentIds;  // every key of the user's file, whatever became of it
  std::set<std::string> userProviderIds;
  std::set<std::string> userThemeIds;
  std::set<std::string> userTeamIds;

  static constexpr std::string_view defaultDarkTheme = "zunta-escuro";
  static constexpr std::string_view defaultLightTheme = "zunta-claro";

  // Reads the user's files from the configuration directory; a missing file is absent. Throws ConfigError
  // (a text that does not parse) or std::system_error / std::runtime_error (a file that cannot be read).
  static ZuntaConfig load(const foundation::ZuntaPaths& paths);
  // Whether any of the files `load` reads exists: without one, the configuration is the catalogs alone.
  static bool hasUserFiles(const foundation::ZuntaPaths& paths);
  // The whole loader, without the file system.
  static ZuntaConfig load(const UserTexts& texts);

  // Case-sensitive lookups; throw ConfigError unknownAgent / unknownProvider / unknownCompressor /
  // unknownTeam.
  const AgentDefinition& agent(const std::string& id) const;
  const ProviderDefinition& provider(const std::string& id) const;
  const CompressorDefinition& compressor(const std::string& id) const;
  const TeamTemplate& team(const std::string& id) const;

  // By name, case-insensitive and locale-aware.
  std::vector<AgentDefinition> sortedAgents() const;
  std::vector<ProviderDefinition> sortedProviders() const;
  std::vector<CompressorDefinition> sortedCompressors() const;
  std::vector<TeamTemplate> sortedTeams() const;
  // Dark before light, then by name in plain string order.
  std::vector<ThemeDefinition> sortedThemes() const;

  std::vector<ProviderDefinition> providersFor(const std::string& agent) const;
  std::vector<CompressorDefinition> compressorsFor(const std::string& agent) const;
  // The templates that apply in a project: the project's .zunta/teams.toml over the catalog, replacing
  // global templates of the same id. Never fails: any problem with the project file gives sortedTeams().
  std::vector<TeamTemplate> teamsForProject(const std::optional<std::string>& projectPath) const;
  // `preference` is "system" or a theme id. Needs at least one loaded theme.
  const ThemeDefinition& theme(const std::string& preference, bool systemIsDark, const std::string& light,
                               const std::string& dark) const;
};

}  // namespace zunta::config
