#pragma once
// The working state of one import and its four steps (internal to the importer).
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "store/importer.h"
#include "store/transaction.h"

namespace zunta::store {

// A row's value under `key`; a missing key reads as JSON null.
const nlohmann::json& field(const nlohmann::json& row, const char* key);

struct ImportWork {
  WriteTransaction& tx;
  QuovImporter::Report& report;
  TimePoint now;
  std::string home;                               // the standardised home folder: the general project's path
  std::set<std::string> live;                     // "quov-..." sessions on the user's default tmux server
  std::optional<std::string> git;                 // the git program, when there is one
  std::map<std::string, std::string> projectMap;  // Quov's project id -> ours
  std::map<std::string, std::string> sessionMap;  // Quov's session id -> ours
};

void importProjects(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importSessions(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importCostRecords(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importPullRequests(ImportWork& work, const std::vector<nlohmann::json>& rows);

}  // namespace zunta::store
