/*
 * Replaces whole files by way of a temporary file and a rename, appends log lines, reads files and
 * makes private folders. Both atomic writers take the same path: create a uniquely named file
 * beside the target, set its mode, write, fsync, close, rename. The rename has to come last,
 * because from then on readers see the new file. Failed system calls up to that point throw
 * std::system_error, after removing the temporary file if it was made.
 */
#include "foundation/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include "foundation/string_restrict.h"

namespace zunta::foundation {
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

// One engine per thread, so no lock is needed. The "- 1" leaves out the string's terminating zero,
// and a name already taken is caught by O_EXCL in the callers.
std::string randomSuffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += kChars[engine() % (sizeof kChars - 1)];
  return suffix;
}

}  // namespace

void writeFileAtomically(const fs::path& target, std::string_view contents, std::optional<mode_t> mode) {
  fs::path destination = target;
  std::error_code error;
  // Keep a symbolic link (a dotfile kept elsewhere, say): replace what it points to.
  if (fs::is_symlink(destination, error)) {
    // Resolved before the folder is chosen, so the temporary file lies beside the real file. A
    // rename works only within one file system.
    fs::path resolved = fs::weakly_canonical(destination, error);
    if (!error) destination = resolved;
  }
  // Without a given or existing mode, the open below applies the umask to 0666.
  std::optional<mode_t> fileMode = mode;
  struct stat existing {};
  // The mask drops the file type bits: 0100644 becomes 0644.
  if (!fileMode && ::stat(destination.c_str(), &existing) == 0) fileMode = existing.st_mode & 07777;

  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  fs::path temp;
  int fd = -1;
  // Only a name already taken leads to another try; other errors throw at once. When a mode is
  // known the file starts at 0600, so nobody else can open it before fchmod sets the final mode.
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
    temp = folder / ("." + destination.filename().string() + ".tmp-" + randomSuffix());
    ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fileMode ? 0600 : 0666);
    if (fd < 0 && errno != EEXIST) fail(errno, "open " + temp.string());
  }
  if (fd < 0) fail(EEXIST, "open " + temp.string());

  // The code comes in as an argument because close and unlink may change errno. It does not
  // return, since fail throws.
  auto abandon = [&](int code, const std::string& what) {
    ::close(fd);
    ::unlink(temp.c_str());
    fail(code, what);
  };
  // fchmod, not the open mode: the umask must not narrow an explicit mode.
  if (fileMode && ::fchmod(fd, *fileMode) != 0) abandon(errno, "chmod " + temp.string());
  if (int code = writeAll(fd, contents)) abandon(code, "write " + temp.string());
  // Without this, a crash after the rename could leave the target's name on data that never
  // reached the disk.
  if (::fsync(fd) != 0) abandon(errno, "fsync " + temp.string());
  // Does not go through abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    fail(code, "close " + temp.string());
  }
  if (::rename(temp.c_str(), destination.c_str()) != 0) {
    int code = errno;
    ::unlink(temp.c_str());
    fail(code, "rename " + destination.string());
  }
  // Make the rename itself durable.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Errors are ignored from here on, as the new contents are already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Every name is resolved against the open folder, so moving that folder meanwhile does not
// redirect the write. The descriptor stays the caller's and is not closed.
void writeFileAtomicallyAt(int folder, const std::string& name, std::string_view contents, mode_t mode) {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 20 && fd < 0; ++attempt) {
    ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
    temp = "." + name + ".tmp-" + randomSuffix();
    ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END
    fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) fail(errno, "open " + temp);
  }
  if (fd < 0) fail(EEXIST, "open " + temp);
  auto abandon = [&](int code, const std::string& what) {
    if (fd >= 0) ::close(fd);
    ::unlinkat(folder, temp.c_str(), 0);
    fail(code, what);
  };
  if (::fchmod(fd, mode) != 0) abandon(errno, "chmod " + temp);
  if (int code = writeAll(fd, contents)) abandon(code, "write " + temp);
  if (::fsync(fd) != 0) abandon(errno, "fsync " + temp);
  const int closed = ::close(fd);
  // Tells abandon that the descriptor is gone; its number may already belong to a file opened by
  // another thread.
  fd = -1;
  if (closed != 0) abandon(errno, "close " + temp);
  if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) abandon(errno, "rename " + name);
  ::fsync(folder);
}

void appendLine(const fs::path& file, std::string_view line) {
  std::string text(line);
  if (text.empty() || text.back() != '\n') text += '\n';
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) fail(errno, "open " + file.string());
  // One write: appends of several processes land whole. Retrying a short write would split the line.
  ssize_t written;
  do {
    written = ::write(fd, text.data(), text.size());
  } while (written < 0 && errno == EINTR);
  // A short write is reported as EIO, though the part written stays in the file.
  int code = written < 0 ? errno : (static_cast<std::size_t>(written) != text.size() ? EIO : 0);
  ::close(fd);
  if (code != 0) fail(code, "write " + file.string());
}

// Each pass drops what was written: if 4 of 10 bytes go out, the next write starts at the fifth.
// Empty input returns 0 without a write.
int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // Treated as an error, since retrying a write that makes no progress could loop forever.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// An empty file gives an empty string, distinct from nothing. A read error discards what was
// already read.
std::optional<std::string> readFile(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string contents;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return contents;
}

void makePrivateFolder(const fs::path& folder) {
  fs::create_directories(folder);
  struct stat info {};
  // Most calls find it private already: one look, no change.
  if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & 07777) == 0700) return;
  // A folder this user cannot change (read-only, another's) is left as it is: what is written in it
  // fails or succeeds on its own.
  std::error_code ignored;
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ignored);
}

}  // namespace zunta::foundation
