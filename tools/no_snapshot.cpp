// The snapshot writer decodes the catalog texts itself: it is built without a snapshot to read.
#include "config/catalog_snapshot.h"

namespace zunta::config {

std::optional<std::map<std::string, AgentEntry>> snapshotAgents(std::string_view) {
  return std::nullopt;
}
std::optional<std::map<std::string, ProviderEntry>> snapshotProviders(std::string_view) {
  return std::nullopt;
}
std::optional<std::map<std::string, ThemeEntry>> snapshotThemes(std::string_view) {
  return std::nullopt;
}
std::optional<std::map<std::string, CompressorEntry>> snapshotCompressors(std::string_view) {
  return std::nullopt;
}
std::optional<std::map<std::string, TeamEntry>> snapshotTeams(std::string_view) {
  return std::nullopt;
}

}  // namespace zunta::config
