// Where Quov's backups are, which one is imported, and the four tables read from it.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "foundation/platform.h"
#include "foundation/zunta_error.h"
#include "store/importer.h"
#include "store/importer_encoding.h"

namespace zunta::store {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Reads to end of file, however many short reads that takes, and throws filesystem_error naming
// the file when opening or reading fails.
std::string readBytes(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw fs::filesystem_error("cannot open", file, std::error_code(errno, std::generic_category()));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is captured before close, which may overwrite errno.
      std::error_code error(errno, std::generic_category());
      ::close(fd);
      throw fs::filesystem_error("cannot read", file, error);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// Only objects count as rows; any other shape makes the whole table empty.
std::vector<json> table(const json& tables, const char* name) {
  auto found = tables.find(name);
  // A missing table, a null one and one of another type all read as no rows, so one absent table
  // doesn't stop the import.
  if (found == tables.end() || !found->is_array()) return {};
  for (const auto& row : *found)
    if (!row.is_object()) return {};
  return found->get<std::vector<json>>();
}

}  // namespace

fs::path QuovImporter::defaultBackupDir() {
  return fs::path(foundation::platform::homeDirectory()) /
         "Library/Application Support/Quov/quov-external/backups";
}

fs::path QuovImporter::latestBackup(const fs::path& folder) {
  std::optional<fs::path> newest;
  auto newestTime = fs::file_time_type::min();
  // A folder that is missing or can't be listed throws here, whereas trouble with a single entry
  // is absorbed inside the loop.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".json") continue;
    std::error_code error;
    if (entry.is_directory(error)) continue;
    auto modified = fs::last_write_time(entry.path(), error);
    if (error) modified = fs::file_time_type::min();  // unreadable: the distant past
    // The first candidate is taken whatever its time, so a file dated at the minimum can still
    // win. On equal times the one met first stays, and directory order is unspecified.
    if (!newest || modified > newestTime) {
      newest = entry.path();
      newestTime = modified;
    }
  }
  if (!newest) throw foundation::ZuntaError::notFound("backup do Quov em " + folder.string());
  return *newest;
}

QuovImporter::Backup QuovImporter::readBackup(const fs::path& file, bool sessionsOnly) {
  std::string text = jsonTextAsUtf8(readBytes(file));
  // The order matters: the scan looks for ASCII digits and quotes, so it needs the UTF-8 text, and
  // it must finish before parse, which throws on a number such as 1e400.
  boundOverflowingNumbers(text);
  const json document = json::parse(text);
  auto tables = document.is_object() ? document.find("tables") : document.end();
  if (!document.is_object() || tables == document.end() || !tables->is_object())
    throw foundation::ZuntaError::invalid("Formato de backup desconhecido: " + file.filename().string());
  Backup backup;
  backup.projects = table(*tables, "projects");
  backup.sessions = table(*tables, "sessions");
  // With sessionsOnly the two other tables stay empty, so their import steps loop over nothing.
  if (!sessionsOnly) {
    backup.costRecords = table(*tables, "cost_records");
    backup.pullRequests = table(*tables, "session_pr_outcomes");
  }
  return backup;
}

}  // namespace zunta::store
