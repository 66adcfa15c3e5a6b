/* What a hook must do at the least, written plainly: open the database with the store's durability
   (write-ahead log, synchronous NORMAL), commit one small transaction (the session's status and one
   event), close. With --keep-log, close without the checkpoint SQLite makes when the last connection
   closes. Usage: sqlite_commit DATABASE SESSION-ID [--keep-log] */
#include <sqlite3.h>
#include <stddef.h>

static int run(sqlite3* db, const char* sql, const char* id) {
  sqlite3_stmt* statement = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &statement, NULL) != SQLITE_OK) return 0;
  if (id) sqlite3_bind_text(statement, 1, id, -1, SQLITE_STATIC);
  int done = sqlite3_step(statement) == SQLITE_DONE;
  sqlite3_finalize(statement);
  return done;
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 64;
  sqlite3* db = NULL;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 5000);
  if (argc == 4) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, NULL);
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON", NULL,
               NULL, NULL);
  int ok =
      run(db, "BEGIN IMMEDIATE", NULL) &&
      run(db,
          "UPDATE \"session\" SET \"status\" = 'working', \"updatedAt\" = strftime('%Y-%m-%d %H:%M:%f'), "
          "\"statusChangedAt\" = strftime('%Y-%m-%d %H:%M:%f') WHERE \"id\" = ?",
          argv[2]) &&
      run(db,
          "INSERT INTO \"event\" (\"sessionId\", \"kind\", \"status\", \"at\") "
          "VALUES (?, 'hook', 'working', strftime('%Y-%m-%d %H:%M:%f'))",
          argv[2]) &&
      run(db, "COMMIT", NULL);
  sqlite3_close(db);
  return ok ? 0 : 1;
}
