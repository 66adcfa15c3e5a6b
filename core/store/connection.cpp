#include "store/connection.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include "store/error_text.h"

namespace zunta::store {

void throwDatabaseError(sqlite3* db, int rc, std::string_view context) {
  const std::string sqliteText = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int code = db ? sqlite3_extended_errcode(db) : rc;
  const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
  throw DatabaseError(
      databaseErrorText(code, db ? sqlite3_system_errno(db) : 0, file ? file : "", sqliteText, context),
      code);
}

void Statement::bind(const SqlParams& params) {
  int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<int>(params.size()) != expected) {
    throw DatabaseError(fmt::format("statement takes {} arguments, {} given: {}", expected, params.size(),
                                    sqlite3_sql(stmt_)),
                        SQLITE_RANGE);
  }
  for (int i = 0; i < expected; ++i) {
    const auto& storage = params[i].storage();
    int rc = SQLITE_OK;
    if (std::holds_alternative<int64_t>(storage)) {
      rc = sqlite3_bind_int64(stmt_, i + 1, std::get<int64_t>(storage));
    } else if (std::holds_alternative<double>(storage)) {
      rc = sqlite3_bind_double(stmt_, i + 1, std::get<double>(storage));
    } else if (std::holds_alternative<std::string>(storage)) {
      const auto& text = std::get<std::string>(storage);
      rc = sqlite3_bind_text64(stmt_, i + 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(stmt_, i + 1);
    }
    if (rc != SQLITE_OK) throwDatabaseError(db_, rc, "bind");
  }
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throwDatabaseError(db_, rc, sqlite3_sql(stmt_));
}

namespace {

// A file that is empty (SQLite makes it a database) or that begins like one. Read through SQLite's own
// handle: opening and closing the file a second time would drop every lock this process holds on it,
// and another process would then take this one's log for abandoned and delete it.
bool holdsDatabase(sqlite3* db) {
  static constexpr char kHeader[] = "SQLite format 3";  // and its NUL
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return true;
  sqlite3_int64 size = 0;
  if (file->pMethods->xFileSize(file, &size) != SQLITE_OK || size == 0) return true;
  char bytes[sizeof kHeader] = {};
  if (file->pMethods->xRead(file, bytes, sizeof bytes, 0) != SQLITE_OK) return false;
  return std::memcmp(bytes, kHeader, sizeof bytes) == 0;
}

}  // namespace

void Connection::refuse(int code, int systemError, const std::filesystem::path& file) {
  sqlite3_close_v2(db_);
  db_ = nullptr;
  throw DatabaseError(databaseErrorText(code, systemError, file.string(), sqlite3_errstr(code)), code);
}

Connection::Connection(const std::filesystem::path& file, Settings settings) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
  int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    const std::string sqliteText = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int systemError = db_ ? sqlite3_system_errno(db_) : 0;
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw DatabaseError(databaseErrorText(rc, systemError, file.string(), sqliteText), rc);
  }
  if (settings == Settings::store) {
    // The log outlives its processes, and SQLite would read a database out of it even over a file
    // that is none (and copy it back there), or read it from a folder it cannot write to: the store
    // refuses both, as it would with no log lying beside the file.
    if (!holdsDatabase(db_)) refuse(SQLITE_NOTADB, 0, file);
    if (sqlite3_db_readonly(db_, "main") == 1) refuse(SQLITE_CANTOPEN, EROFS, file);
    sqlite3_busy_timeout(db_, busyTimeoutMs);
    // Most processes are short (a hook, a command): the last one to close would otherwise copy the
    // log back into the database and sync both files every time. The log stays, and a commit that
    // finds it long empties it (emptyLongLog).
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_wal_hook(db_, &Connection::emptyLongLog, nullptr);
    try {
      // A larger page cache keeps whole-table lists (10,000 sessions) from re-reading the file each time.
      exec("PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -16384");
    } catch (...) {
      sqlite3_close_v2(db_);
      throw;
    }
  }
}

int Connection::emptyLongLog(void*, sqlite3* db, const char*, int pages) {
  // The first process to open the database reads the whole log to rebuild its index, and a short
  // process is often the first: past a few hundred pages the log is copied back and truncated. A
  // reader holding an old snapshot would make this wait, so it does not: the log then stays for a
  // later commit.
  if (pages < kLongLogPages) return SQLITE_OK;
  sqlite3_busy_timeout(db, 0);
  sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  sqlite3_busy_timeout(db, busyTimeoutMs);
  return SQLITE_OK;
}

void Connection::rollback() noexcept {
  if (!inTransaction()) return;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  const char* file = sqlite3_db_filename(db_, "main");
  const char* log = file && *file ? sqlite3_filename_wal(file) : nullptr;
  std::error_code error;
  const std::uintmax_t size = log ? std::filesystem::file_size(log, error) : 0;
  if (error || size <= std::uintmax_t(kLongLogPages) * 4096) return;
  emptyLongLog(nullptr, db_, "main", kLongLogPages);
}

Connection::~Connection() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

void Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  if (error) sqlite3_free(error);
  if (rc != SQLITE_OK) throwDatabaseError(db_, rc, text);
}

Statement Connection::prepare(std::string_view sql, const SqlParams& params) {
  // Statements built from varying texts (IN lists of any length) must not grow the cache without end.
  constexpr size_t cachedStatements = 64;
  auto found = statements_.find(std::string(sql));
  if (found != statements_.end()) {
    Statement statement(db_, found->second);
    statement.bind(params);
    return statement;
  }
  bool cache = statements_.size() < cachedStatements;
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                              cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt, nullptr);
  if (rc != SQLITE_OK) throwDatabaseError(db_, rc, sql);
  if (!stmt) throw DatabaseError(fmt::format("empty statement: {}", sql), SQLITE_MISUSE);
  if (cache) statements_.emplace(std::string(sql), stmt);
  Statement statement(db_, stmt, !cache);
  statement.bind(params);
  return statement;
}

std::vector<Row> Connection::query(std::string_view sql, const SqlParams& params) {
  Statement statement = prepare(sql, params);
  sqlite3_stmt* stmt = statement.handle();
  int count = sqlite3_column_count(stmt);
  auto names = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < count; ++i) names->emplace_back(sqlite3_column_name(stmt, i));
  std::vector<Row> rows;
  while (statement.step()) {
    std::vector<SqlValue> values;
    values.reserve(count);
    for (int i = 0; i < count; ++i) {
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_INTEGER:
          values.emplace_back(static_cast<int64_t>(sqlite3_column_int64(stmt, i)));
          break;
        case SQLITE_FLOAT:
          values.emplace_back(sqlite3_column_double(stmt, i));
          break;
        case SQLITE_NULL:
          values.emplace_back();
          break;
        default: {
          auto text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
          values.emplace_back(std::string(text, sqlite3_column_bytes(stmt, i)));
        }
      }
    }
    rows.emplace_back(names, std::move(values));
  }
  return rows;
}

}  // namespace zunta::store
