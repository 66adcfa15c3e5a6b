#include "store/error_text.h"

#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>

namespace zunta::store {
namespace {

bool deniedBySystem(int error) {
  return error == EACCES || error == EPERM || error == EROFS;
}

bool noSpace(int error) {
  return error == ENOSPC || error == EDQUOT;
}

// SQLite's last errno can belong to a fallback it tried after the real fault (opening the shared-memory
// file read-only once read-write was refused): the folder itself says whether it takes writes.
int folderWriteError(const std::string& file) {
  const std::filesystem::path folder = std::filesystem::path(file).parent_path();
  if (folder.empty() || access(folder.c_str(), W_OK) == 0) return 0;
  return errno;
}

}  // namespace

std::string databaseErrorText(int code, int systemError, const std::string& file,
                              const std::string& sqliteText, std::string_view statement) {
  const int primary = code & 0xff;
  // The errno says more only for a fault of the file itself; otherwise it may be left from earlier.
  const bool fileFault = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN;
  if (primary == SQLITE_CANTOPEN && !deniedBySystem(systemError) && !noSpace(systemError))
    systemError = folderWriteError(file);
  std::string fault;
  bool ownFault = false;
  if (primary == SQLITE_NOTADB) {
    fault = "O arquivo não é um banco de dados";
  } else if (primary == SQLITE_FULL || (fileFault && noSpace(systemError))) {
    fault = "Disco cheio; não foi possível gravar o banco de dados";
  } else if (primary == SQLITE_READONLY || primary == SQLITE_PERM ||
             (fileFault && deniedBySystem(systemError))) {
    fault = "Sem permissão para gravar o banco de dados";
  } else if (primary == SQLITE_CANTOPEN) {
    fault = "Não foi possível abrir o banco de dados";
  } else if (primary == SQLITE_IOERR) {
    fault = "Erro de leitura ou gravação no banco de dados";
  } else if (primary == SQLITE_CORRUPT) {
    fault = "O banco de dados está corrompido";
  } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    fault = "O banco de dados continua bloqueado por outro processo";
  } else {
    fault = "Erro no banco de dados";
    ownFault = true;
  }
  std::string text = fault + ": " + file + " (" + sqliteText;
  if (ownFault && !statement.empty()) text += "; " + std::string(statement);
  return text + ")";
}

std::string stateFolderErrorText(const std::filesystem::filesystem_error& error) {
  const int code = error.code().value();
  std::string fault = deniedBySystem(code) ? "Sem permissão para criar a pasta de estado"
                      : noSpace(code)      ? "Disco cheio; não foi possível criar a pasta de estado"
                                           : "Não foi possível criar a pasta de estado";
  return fault + ": " + error.path1().string() + " (" + error.code().message() + ")";
}

}  // namespace zunta::store
