#pragma once
// Decoding of each kind's TOML text into its entries by id. A text without the kind's table holds no
// entries; a syntax error or a value of the wrong type throws ConfigError::parse naming `file`.
#include <map>
#include <string>
#include <string_view>

#include "config/agent_definition.h"
#include "config/compressor_definition.h"
#include "config/mcp_server.h"
#include "config/provider_definition.h"
#include "config/team_template.h"
#include "config/theme_definition.h"

namespace zunta::config {

std::map<std::string, AgentEntry> decodeAgents(std::string_view text, const std::string& file);
std::map<std::string, ProviderEntry> decodeProviders(std::string_view text, const std::string& file);
std::map<std::string, ThemeEntry> decodeThemes(std::string_view text, const std::string& file);
std::map<std::string, McpEntry> decodeMcp(std::string_view text, const std::string& file);
std::map<std::string, CompressorEntry> decodeCompressors(std::string_view text, const std::string& file);
std::map<std::string, TeamEntry> decodeTeams(std::string_view text, const std::string& file);

// The embedded team templates catalog as written (from the snapshot when it is current).
std::map<std::string, TeamEntry> catalogTeams();

}  // namespace zunta::config
