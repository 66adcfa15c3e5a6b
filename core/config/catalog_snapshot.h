#pragma once
// The embedded catalogs decoded ahead of time and compiled in, so a load does not parse them again.
// Each answer is for one exact catalog text: when `text` is not the text the snapshot was made from
// (the catalog changed since), the answer is none and the caller decodes the text itself.
// The definitions are generated into the build folder by tools/catalog_snapshot_writer.cpp.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "config/agent_definition.h"
#include "config/compressor_definition.h"
#include "config/provider_definition.h"
#include "config/team_template.h"
#include "config/theme_definition.h"

namespace zunta::config {

// FNV-1a over eight bytes at a time, with the length: cheap enough to run on every load.
std::uint64_t catalogFingerprint(std::string_view text);

std::optional<std::map<std::string, AgentEntry>> snapshotAgents(std::string_view text);
std::optional<std::map<std::string, ProviderEntry>> snapshotProviders(std::string_view text);
std::optional<std::map<std::string, ThemeEntry>> snapshotThemes(std::string_view text);
std::optional<std::map<std::string, CompressorEntry>> snapshotCompressors(std::string_view text);
std::optional<std::map<std::string, TeamEntry>> snapshotTeams(std::string_view text);

}  // namespace zunta::config
