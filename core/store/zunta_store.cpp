/*
 * Opens the database and runs the transactions on it. Opening makes the folder and file private,
 * checks the migrations on a reader and takes the writer only when some are pending. After that,
 * work passes through runRead, which borrows a reader from the pool, or runWrite, which holds the
 * pool's single writer under its mutex. The shared reads at the end open one transaction each, so
 * two calls in a row may see different states; reads that must agree belong in one read callback.
 */
#include "store/zunta_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "foundation/atomic_file.h"
#include "foundation/zunta_error.h"
#include "store/backup.h"
#include "store/connection_pool.h"
#include "store/error_text.h"
#include "store/event_record.h"
#include "store/migrations.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/team_records.h"

namespace zunta::store {

namespace {

// A write inside a write on the same thread would wait for its own lock forever.
thread_local bool writing = false;

// A file with nothing but the migration bookkeeping table counts as empty, so it is not backed up.
bool hasTables(Connection& db) {
  return !db.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name <> 'grdb_migrations' LIMIT 1")
              .empty();
}

// The database holds every task, message and permission request: the user's alone. A missing file is
// made empty with mode 0600 (SQLite gives its log and shared memory the database's mode); one that is
// open to others is narrowed to 0600, with its companions and the backups.
void keepPrivate(const foundation::ZuntaPaths& paths) {
  const std::filesystem::path file = paths.database();
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) {
    // O_EXCL leaves the file alone when another opener creates it between the stat and this call;
    // the open then fails and there is nothing to close.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return;
  }
  // Tests the group and other bits: 0644 leaves 044 and is narrowed, 0600 leaves 0 and returns
  // with the companions and backups untouched.
  if ((info.st_mode & 077) == 0) return;
  // The empty suffix is the database itself. A companion that does not exist makes its chmod fail,
  // which is ignored.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::chmod((file.string() + suffix).c_str(), 0600);
  std::error_code error;
  // With the error code passed in, a missing backups folder gives an empty loop instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(paths.backupsDir(), error))
    ::chmod(entry.path().c_str(), 0600);
}

}  // namespace

const std::vector<std::string>& migrationIdentifiers() {
  // Built once, on the first call, so the returned reference stays valid for the rest of the
  // process.
  static const std::vector<std::string> identifiers = [] {
    std::vector<std::string> ids;
    for (const auto& migration : migrations()) ids.push_back(migration.identifier);
    return ids;
  }();
  return identifiers;
}

ZuntaStore ZuntaStore::open(const foundation::ZuntaPaths& paths) {
  try {
    foundation::makePrivateFolder(paths.stateDir);
  } catch (const std::filesystem::filesystem_error& error) {
    throw foundation::ZuntaError::invalid(stateFolderErrorText(error));
  }
  auto file = paths.database();
  // Must be read before keepPrivate, which creates a missing file and would make every database
  // look like an old one.
  bool existed = std::filesystem::exists(file);
  keepPrivate(paths);
  auto pool = std::make_shared<ConnectionPool>(file);
  // The usual case, an up-to-date database, costs one reader connection that later reads reuse.
  auto reader = pool->takeReader();
  bool upToDate = allMigrationsApplied(*reader);
  pool->returnReader(std::move(reader));
  if (!upToDate) {
    std::lock_guard lock(pool->writerMutex());
    // The callback takes the backup, and a failure thrown in it leaves open without a store.
    applyMigrations(pool->writer(), [&](Connection& db) {
      // A file another opener has only just created holds nothing worth keeping.
      if (!existed || !hasTables(db)) return;
      // The writer holds the write lock; a second connection still reads the committed state.
      Connection source(file, Connection::Settings::store);
      backupDatabase(source, paths);
    });
  }
  return ZuntaStore(std::move(pool), paths);
}

// Works on a connection of its own, without a pool, and applies no migration itself.
bool ZuntaStore::backupBeforeMigrating(const foundation::ZuntaPaths& paths) {
  Connection db(paths.database(), Connection::Settings::plain);
  if (allMigrationsApplied(db)) return false;
  return backupDatabase(db, paths);
}

void ZuntaStore::runRead(const std::function<void(ReadTransaction&)>& body) const {
  auto reader = pool_->takeReader();
  try {
    reader->exec("BEGIN");
    // The null key set marks the transaction as read-only: no fetched rows are recorded for a
    // later update.
    ReadTransaction tx(*reader, nullptr);
    body(tx);
    reader->exec("COMMIT");
  } catch (...) {
    // BEGIN itself may have failed, hence the check. The plain C call reports failure by a result
    // code, which is ignored, so the exception in flight is the one the caller gets.
    if (reader->inTransaction()) sqlite3_exec(reader->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    // The reader goes back on this path too, after the rollback, so the next borrower does not
    // start inside an old transaction.
    pool_->returnReader(std::move(reader));
    throw;
  }
  pool_->returnReader(std::move(reader));
}

void ZuntaStore::runWrite(const std::function<void(WriteTransaction&)>& body) const {
  // Checked before the mutex, where a nested write would block. The flag belongs to the thread,
  // not to the store, so a write to a second store inside this one is refused as well.
  if (writing) throw std::logic_error("a write transaction was started inside another on the same thread");
  std::lock_guard lock(pool_->writerMutex());
  writing = true;
  Connection& writer = pool_->writer();
  try {
    writer.exec("BEGIN IMMEDIATE");
    // Lives for one transaction: a row fetched in an earlier write must be fetched again before it
    // can be updated.
    std::set<std::string> fetchedKeys;
    WriteTransaction tx(writer, &fetchedKeys);
    body(tx);
    // Inside the try, so a failed commit is rolled back like an error from the body.
    writer.exec("COMMIT");
  } catch (...) {
    writing = false;
    writer.rollback();
    throw;
  }
  writing = false;
}

std::vector<Project> ZuntaStore::projects() const {
  return read([](ReadTransaction& tx) { return tx.projects(); });
}
std::map<std::string, std::string> ZuntaStore::projectNames() const {
  return read([](ReadTransaction& tx) { return tx.projectNames(); });
}
std::optional<Project> ZuntaStore::project(std::string_view id) const {
  return read([&](ReadTransaction& tx) { return tx.project(id); });
}
std::optional<Session> ZuntaStore::session(std::string_view id) const {
  return read([&](ReadTransaction& tx) { return tx.session(id); });
}
std::vector<Session> ZuntaStore::sessions(bool includeFinished) const {
  return read([&](ReadTransaction& tx) { return tx.sessions(includeFinished); });
}
Session ZuntaStore::findSession(std::string_view reference) const {
  return read([&](ReadTransaction& tx) { return tx.findSession(reference); });
}
std::vector<SessionEvent> ZuntaStore::events(std::string_view sessionId) const {
  return read([&](ReadTransaction& tx) { return tx.events(sessionId); });
}
std::vector<SessionEvent> ZuntaStore::events(const std::vector<std::string>& forSessionIds,
                                             const std::optional<std::vector<std::string>>& kinds,
                                             int64_t limit) const {
  // Answers without borrowing a reader or opening a transaction.
  if (forSessionIds.empty()) return {};
  return read([&](ReadTransaction& tx) { return tx.events(forSessionIds, kinds, limit); });
}
std::vector<TeamRecord> ZuntaStore::teams(const std::optional<std::string>& projectId) const {
  return read([&](ReadTransaction& tx) { return tx.teams(projectId); });
}
std::optional<TeamRecord> ZuntaStore::team(std::string_view id) const {
  return read([&](ReadTransaction& tx) { return tx.team(id); });
}
TeamRecord ZuntaStore::findTeam(std::string_view reference) const {
  return read([&](ReadTransaction& tx) { return tx.findTeam(reference); });
}
std::vector<Session> ZuntaStore::sessionsInTeam(std::string_view teamId) const {
  return read([&](ReadTransaction& tx) { return tx.sessionsInTeam(teamId); });
}
std::vector<TeamEdgeRecord> ZuntaStore::edgesInTeam(std::string_view teamId) const {
  return read([&](ReadTransaction& tx) { return tx.edgesInTeam(teamId); });
}
std::vector<TeamEdgeRecord> ZuntaStore::allTeamEdges() const {
  return read([](ReadTransaction& tx) { return tx.allTeamEdges(); });
}

}  // namespace zunta::store
