#pragma once

// A thin owner of one SQLite connection and its prepared statements (internal to the store).

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/sql_value.h"

namespace zunta::store {

// How long a statement waits for another connection's lock before it fails with SQLITE_BUSY.
inline constexpr int busyTimeoutMs = 5000;

[[noreturn]] void throwDatabaseError(sqlite3* db, int rc, std::string_view context);

// A prepared statement borrowed from the connection's cache (reset and unbound on release), or a
// one-shot statement it owns (finalized on release).
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt, bool owned = false) : db_(db), stmt_(stmt), owned_(owned) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_), owned_(other.owned_) {
    other.stmt_ = nullptr;
  }
  ~Statement() {
    if (!stmt_) return;
    if (owned_) {
      sqlite3_finalize(stmt_);
      return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

  void bind(const SqlParams& params);
  // True while there is a row.
  bool step();
  // Runs to completion.
  void run() {
    while (step()) {
    }
  }
  sqlite3_stmt* handle() const { return stmt_; }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  bool owned_;
};

class Connection {
 public:
  enum class Settings { store, plain };
  // The store's settings: foreign keys on, busy time-out 5 s, synchronous NORMAL, no checkpoint on
  // close but one after a commit that leaves kLongLogPages in the log (WAL is set by the writer).
  Connection(const std::filesystem::path& file, Settings settings);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }
  // Statements without parameters, several separated by ";".
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql, const SqlParams& params = {});
  std::vector<Row> query(std::string_view sql, const SqlParams& params = {});
  int64_t changes() const { return sqlite3_changes64(db_); }
  int64_t lastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }
  bool inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
  // Rolls the open transaction back. A large one wrote its pages to the log as it went: a log left
  // longer than kLongLogPages is copied back and truncated, so nothing of the undone work stays.
  void rollback() noexcept;

 private:
  [[noreturn]] void refuse(int code, int systemError, const std::filesystem::path& file);
  static constexpr int kLongLogPages = 128;
  static int emptyLongLog(void*, sqlite3* db, const char* name, int pages);

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace zunta::store
