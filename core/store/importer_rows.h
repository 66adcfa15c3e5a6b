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

// A session folder as git sees it.
struct FolderFacts {
  // The main checkout's folder (a linked worktree leads to its main checkout); the folder itself outside
  // a repository or without git; nothing when the folder is empty or gone.
  std::optional<std::string> root;
  bool linkedWorktree = false;
};

// A session row's "worktree_path", standardised; "" when it has none.
std::string worktreeOf(const nlohmann::json& row);
// The facts of every session row's folder and of the home folder.
std::map<std::string, FolderFacts> inspectFolders(const std::vector<nlohmann::json>& sessions,
                                                  const std::string& home);

struct ImportWork {
  WriteTransaction& tx;
  QuovImporter::Report& report;
  TimePoint now;
  std::string home;                               // the standardised home folder: the general project's path
  std::set<std::string> live;                     // "quov-..." sessions on the user's default tmux server
  std::map<std::string, FolderFacts> folders;     // of every session folder, from inspectFolders
  std::map<std::string, std::string> projectMap;  // Quov's project id -> ours
  std::map<std::string, std::string> sessionMap;  // Quov's session id -> ours
};

void importProjects(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importSessions(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importCostRecords(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importPullRequests(ImportWork& work, const std::vector<nlohmann::json>& rows);

}  // namespace zunta::store
