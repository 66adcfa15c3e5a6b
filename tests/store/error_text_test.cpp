// The texts of the store's failures: the fault in Portuguese, the file, then SQLite's own words.
#include "store/error_text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>

namespace zunta::store {
namespace {

TEST(StoreErrorText, NamesTheFaultAndTheFile) {
  const std::string file = "/estado/zunta.sqlite";
  // One failure as the store meets it: SQLite's result code, the errno beside it (0 when there is
  // none) and SQLite's own message, with the full text expected from them.
  struct Case {
    int code;
    int systemError;
    std::string sqliteText;
    std::string expected;
  };
  // The errno can outweigh the SQLite code. SQLITE_IOERR_SHMSIZE with ENOSPC reads as a full disk,
  // not as a read or write error, and SQLITE_CANTOPEN reads as missing permission with EROFS or
  // EACCES but keeps the plain "could not open" text with ENOENT. SQLITE_BUSY ignores the errno,
  // as its two rows show.
  const Case cases[] = {
      {SQLITE_NOTADB, 0, "file is not a database",
       "O arquivo não é um banco de dados: /estado/zunta.sqlite (file is not a database)"},
      {SQLITE_FULL, 0, "database or disk is full",
       "Disco cheio; não foi possível gravar o banco de dados: /estado/zunta.sqlite (database or disk is "
       "full)"},
      {SQLITE_IOERR_SHMSIZE, ENOSPC, "disk I/O error",
       "Disco cheio; não foi possível gravar o banco de dados: /estado/zunta.sqlite (disk I/O error)"},
      {SQLITE_READONLY, 0, "attempt to write a readonly database",
       "Sem permissão para gravar o banco de dados: /estado/zunta.sqlite (attempt to write a readonly "
       "database)"},
      {SQLITE_CANTOPEN, EROFS, "unable to open database file",
       "Sem permissão para gravar o banco de dados: /estado/zunta.sqlite (unable to open database file)"},
      {SQLITE_CANTOPEN, EACCES, "unable to open database file",
       "Sem permissão para gravar o banco de dados: /estado/zunta.sqlite (unable to open database file)"},
      {SQLITE_CANTOPEN, ENOENT, "unable to open database file",
       "Não foi possível abrir o banco de dados: /estado/zunta.sqlite (unable to open database file)"},
      {SQLITE_IOERR_READ, EIO, "disk I/O error",
       "Erro de leitura ou gravação no banco de dados: /estado/zunta.sqlite (disk I/O error)"},
      {SQLITE_CORRUPT, 0, "database disk image is malformed",
       "O banco de dados está corrompido: /estado/zunta.sqlite (database disk image is malformed)"},
      {SQLITE_BUSY, 0, "database is locked",
       "O banco de dados continua bloqueado por outro processo: /estado/zunta.sqlite (database is locked)"},
      // A stale errno does not turn a lock into a permission fault.
      {SQLITE_BUSY, EACCES, "database is locked",
       "O banco de dados continua bloqueado por outro processo: /estado/zunta.sqlite (database is locked)"},
      // A fault of the program's own statement names the statement too.
      {SQLITE_CONSTRAINT_UNIQUE, 0, "UNIQUE constraint failed: project.path",
       "Erro no banco de dados: /estado/zunta.sqlite (UNIQUE constraint failed: project.path; INSERT INTO "
       "project)"},
  };
  // The same statement goes into all the cases, yet only the constraint row expects it in the
  // text. This also checks that faults of the disk, the file or a lock leave the statement out.
  for (const auto& c : cases)
    EXPECT_EQ(databaseErrorText(c.code, c.systemError, file, c.sqliteText, "INSERT INTO project"), c.expected)
        << c.code;
}

TEST(StoreErrorText, StateFolderThatCannotBeCreated) {
  // The exception is built by hand, so no read-only disk is needed. Its path and error code feed
  // the expected text, while the "cannot create directories" part must not appear in it.
  const std::filesystem::filesystem_error readOnly("cannot create directories", "/ro/zunta",
                                                   std::make_error_code(std::errc::read_only_file_system));
  EXPECT_EQ(stateFolderErrorText(readOnly),
            "Sem permissão para criar a pasta de estado: /ro/zunta (Read-only file system)");
  // Same call and same wording of the exception as above; only the error code differs, so the code
  // alone has to select the full-disk sentence. The words in brackets are the system's message for
  // that code.
  const std::filesystem::filesystem_error full("cannot create directories", "/cheio/zunta",
                                               std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(stateFolderErrorText(full),
            "Disco cheio; não foi possível criar a pasta de estado: /cheio/zunta (No space left on device)");
}

}  // namespace
}  // namespace zunta::store
