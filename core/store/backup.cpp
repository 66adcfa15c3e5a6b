/*
 * Makes a timestamped copy of a live SQLite database and keeps the five newest. backupDatabase has
 * copyDatabase fill a temporary file, gives it its final name with a hard link, removes the
 * temporary name and then prunes old copies. A false answer means a backup with the same stamp was
 * already there; a failed copy or link throws.
 */
#include "store/backup.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/time_text.h"

namespace zunta::store {

namespace fs = std::filesystem;

namespace {

constexpr size_t keptBackups = 5;

void copyDatabase(Connection& source, const fs::path& target) {
  // Made first with the user's mode alone, which SQLite keeps (and gives its journal).
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  sqlite3* destination = nullptr;
  int rc = sqlite3_open_v2(target.c_str(), &destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source.handle(), "main");
    if (backup) {
      do {
        // -1 copies all remaining pages in one step. A busy or locked database is tried again
        // after 20 ms, with no limit on the tries; the loop ends on SQLITE_DONE or another error.
        rc = sqlite3_backup_step(backup, -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
      } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
      sqlite3_backup_finish(backup);
      // A copy that stands alone: no WAL companions appear when someone opens it.
      if (rc == SQLITE_DONE)
        rc = sqlite3_exec(destination, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
    } else {
      rc = sqlite3_errcode(destination);
    }
  }
  if (rc != SQLITE_OK) {
    // Read before closing, because the message belongs to the connection.
    std::string message = destination ? sqlite3_errmsg(destination) : sqlite3_errstr(rc);
    sqlite3_close_v2(destination);
    std::error_code ignored;
    fs::remove(target, ignored);
    throw DatabaseError(fmt::format("backup to {} failed: {}", target.string(), message), rc);
  }
  sqlite3_close_v2(destination);
}

void pruneBackups(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // Unfinished copies start with ".partial-", so they are neither counted nor removed.
    if (name.starts_with("zunta-")) names.push_back(name);
  }
  // Stamps sort as text, newest first.
  std::sort(names.begin(), names.end(), std::greater<>());
  // With seven backups, the two oldest, at indexes 5 and 6, go.
  for (size_t i = keptBackups; i < names.size(); ++i) {
    std::error_code ignored;
    fs::remove_all(folder / names[i], ignored);
  }
}

}  // namespace

std::string backupFileName() {
  std::string stamp = foundation::iso8601(std::chrono::system_clock::now());
  std::replace(stamp.begin(), stamp.end(), ':', '-');
  return "zunta-" + stamp + ".sqlite";
}

bool backupDatabase(Connection& source, const foundation::ZuntaPaths& paths) {
  fs::path folder = paths.backupsDir();
  foundation::makePrivateFolder(folder);
  fs::path target = folder / backupFileName();
  if (fs::exists(target)) return false;

  // Written under a name that is no backup, then linked into place, so no one sees half a copy.
  static std::atomic<int> counter{0};
  // Process id and counter keep simultaneous copies, in this process or another, from writing to
  // the same file.
  fs::path partial = folder / fmt::format(".partial-{}-{}.sqlite", getpid(), counter++);
  copyDatabase(source, partial);
  bool made = true;
  // Unlike a rename, link fails with EEXIST when another process got there first, so it does not
  // overwrite that backup.
  if (::link(partial.c_str(), target.c_str()) != 0) {
    int error = errno;
    std::error_code ignored;
    fs::remove(partial, ignored);
    if (error != EEXIST)
      throw fs::filesystem_error("backup", target, std::error_code(error, std::generic_category()));
    made = false;
  }
  std::error_code ignored;
  fs::remove(partial, ignored);
  fs::remove(fs::path(partial.string() + "-journal"), ignored);
  pruneBackups(folder);
  return made;
}

}  // namespace zunta::store
