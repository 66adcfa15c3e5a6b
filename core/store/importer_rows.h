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
// The facts of every session row's folder and of the home folder, from the host's git.
std::map<std::string, FolderFacts> inspectFolders(const std::vector<nlohmann::json>& sessions,
                                                  const std::string& home, const foundation::Host& host);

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

// A text of the backup within its field's bound: cut to `limit` characters, or to the prompt's limit
// in bytes for a task, and counted in the report when it was longer.
std::optional<std::string> boundedName(ImportWork& work, std::optional<std::string> text);
std::optional<std::string> boundedPrompt(ImportWork& work, std::optional<std::string> text);
std::optional<std::string> boundedDetail(ImportWork& work, std::optional<std::string> text);
// A count or cost of the backup no record can hold (a negative one, one past a whole number, a cost
// above any real bill) is left out, as 0, and counted in the report.
int64_t tokenCount(ImportWork& work, const nlohmann::json& value);
double costInDollars(ImportWork& work, const nlohmann::json& value);
// A date or whole number of the backup (QuovImporter::date, wholeNumber); one that is a date or a
// number but lies outside what a record holds is left out and counted. Only the values of rows the
// import writes go through these, so only those are counted.
std::optional<TimePoint> importedDate(ImportWork& work, const nlohmann::json& value);
std::optional<int64_t> importedWholeNumber(ImportWork& work, const nlohmann::json& value);

void importProjects(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importSessions(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importCostRecords(ImportWork& work, const std::vector<nlohmann::json>& rows);
void importPullRequests(ImportWork& work, const std::vector<nlohmann::json>& rows);

}  // namespace zunta::store
