#pragma once
// The importer of Quov's JSON backups (another desktop application for coding agents): its projects,
// sessions, cost records and pull-request outcomes come into the database in one write transaction.
// Every imported row remembers its origin (quovId, sourceKey, the pull request's id), so importing the
// same or a newer backup again updates or skips instead of duplicating. Sessions still running in
// Quov's tmux sessions ("quov-<id>" on the user's default server) are adopted as idle sessions there.
//
//   QuovImporter importer(store, host);
//   auto report = importer.run(QuovImporter::latestBackup(QuovImporter::defaultBackupDir()), false, false);
//   std::cout << report.description() << "\n";

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "foundation/host.h"
#include "store/record_types.h"
#include "store/zunta_store.h"

namespace zunta::store {

class QuovImporter {
 public:
  struct Report {
    std::string backup;
    int64_t projectsNew = 0;
    int64_t projectsUpdated = 0;  // projects of the backup that matched an existing one
    int64_t sessionsNew = 0;
    int64_t sessionsUpdated = 0;  // sessions imported before, whether or not their row changed
    int64_t sessionsAdopted = 0;  // running now on the user's default tmux server, new or not
    int64_t usageNew = 0;
    int64_t pullRequests = 0;  // written, new or replaced
    std::vector<std::string> skipped;
    // Values of the rows written that no record can hold (a number past a whole number or a double, a
    // negative count or cost, a cost above any real bill, a date outside the supported dates), each
    // left out of its row.
    int64_t valuesOutOfRange = 0;
    // Texts longer than their field takes, stored cut to it.
    int64_t textsCut = 0;

    // The report's lines joined by "\n", no final line feed.
    std::string description() const;
  };

  // Thrown at the end of a dry run's transaction so it rolls back; never leaves run().
  struct DryRun {};

  // The four tables of a backup; a table that is missing, not an array or holds a non-object is empty.
  struct Backup {
    std::vector<nlohmann::json> projects;
    std::vector<nlohmann::json> sessions;
    std::vector<nlohmann::json> costRecords;
    std::vector<nlohmann::json> pullRequests;
  };

  // tmux and git are found and run on the host.
  QuovImporter(ZuntaStore store, foundation::Host host) : store_(std::move(store)), host_(std::move(host)) {}

  // <home>/Library/Application Support/Quov/quov-external/backups (nothing is created).
  static std::filesystem::path defaultBackupDir();
  // The ".json" entry (extension compared exactly) with the latest modification time; the first listed
  // wins ties. A folder that cannot be listed throws the file system's error; none: ZuntaError::notFound.
  static std::filesystem::path latestBackup(const std::filesystem::path& folder);
  // Reads the file whole (UTF-8, UTF-16 or UTF-32 JSON). Read and parse errors are thrown as they come;
  // a root that is not an object holding a "tables" object: ZuntaError::invalid.
  static Backup readBackup(const std::filesystem::path& file, bool sessionsOnly);

  // The only operation that touches the database: one write transaction, rolled back for a dry run.
  // Posts the change notification after a real import.
  Report run(const std::filesystem::path& backup, bool dryRun, bool sessionsOnly) const;

  // The value conversions of backup rows; an absent key is a JSON null.
  // ISO-8601 text (with or without fractional seconds) or seconds since 1970 (milliseconds above 1e12),
  // within the supported dates (foundation::kEarliestDate to kEndOfDates).
  static std::optional<TimePoint> date(const nlohmann::json& value);
  // Integral numbers as they are, fractions truncated, "+12"/"-3" strings; anything else 0.
  static int64_t count(const nlohmann::json& value);
  static double cost(const nlohmann::json& value);
  static std::optional<int64_t> wholeNumber(const nlohmann::json& value);
  static std::optional<std::string> text(const nlohmann::json& value);
  // A string with something left after trimming spaces and tabs; returned untrimmed.
  static std::optional<std::string> nonEmpty(const nlohmann::json& value);
  // The plain text of any value: a string as it is, an integral number in decimal digits.
  static std::string anyText(const nlohmann::json& value);
  // The first line of the first non-blank of name, goal, last_user_message, branch (60 characters),
  // else the worktree's folder name, else "sessão do Quov".
  static std::string sessionName(const nlohmann::json& row, const std::string& worktree);

 private:
  ZuntaStore store_;
  foundation::Host host_;
};

}  // namespace zunta::store
