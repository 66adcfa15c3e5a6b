#include "foundation/own_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "foundation/atomic_file.h"
#include "foundation/zunta_error.h"

namespace zunta::foundation::OwnFolder {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNothingChanged = " Nada foi alterado.";
constexpr std::string_view kPrivateFolder = "A pasta";

[[noreturn]] void failWith(int error, const char* operation, const fs::path& path) {
  throw fs::filesystem_error(operation, path, std::error_code(error, std::generic_category()));
}

// Closes the folder whatever happens to the work done in it.
struct OpenFolder {
  int fd;
  ~OpenFolder() { ::close(fd); }
};

std::string linkRefusal(const fs::path& folder, std::string_view what) {
  return std::string(what) + " " + folder.string() +
         " é um link simbólico: o Zunta só usa ali uma pasta real sua." + std::string(kNothingChanged);
}

// `fixable`: the folder is made 0700 once taken, so what group and others may do does not count.
std::optional<std::string> judged(const struct stat& info, const fs::path& folder, std::string_view what,
                                  bool fixable) {
  const std::string named = std::string(what) + " " + folder.string();
  if (S_ISLNK(info.st_mode)) return linkRefusal(folder, what);
  if (!S_ISDIR(info.st_mode)) return named + " não é uma pasta." + std::string(kNothingChanged);
  if (info.st_uid != ::geteuid())
    return named + " é de outro usuário: o Zunta só usa ali uma pasta sua." + std::string(kNothingChanged);
  if (!fixable && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    // The user's own folder, made under a umask that lets the group write: the user may mend it.
    return named + " pode ser alterada por outros usuários (modo " + mode +
           "): o Zunta só usa ali uma pasta que só você altera." + std::string(kNothingChanged) +
           " Se o que ela guarda é seu, tire a escrita dos outros (chmod go-w) e tente de novo.";
  }
  return std::nullopt;
}

// The folder, judged, opened without following a link; a refusal throws.
int openJudged(const fs::path& folder, std::string_view what, bool fixable) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) failWith(errno, "lstat", folder);
  if (auto why = judged(info, folder, what, fixable)) throw ZuntaError::invalid(*why);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) throw ZuntaError::invalid(linkRefusal(folder, what));
    failWith(errno, "open", folder);
  }
  // What was opened is judged again: the name may have been swapped since the first look.
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    failWith(error, "fstat", folder);
  }
  if (auto why = judged(info, folder, what, fixable)) {
    ::close(fd);
    throw ZuntaError::invalid(*why);
  }
  return fd;
}

void makeFolder(const fs::path& folder, mode_t mode) {
  if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST) failWith(errno, "mkdir", folder);
}

int openPrivate(const fs::path& folder) {
  makeFolder(folder, 0700);
  return openJudged(folder, kPrivateFolder, true);
}

// Once nothing is refused: a folder this user owns may always be changed by them.
void setPrivate(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) == 0 && (info.st_mode & 07777) != 0700) ::fchmod(folder, 0700);
}

std::optional<std::string> fileRefusal(const struct stat& info, const fs::path& file) {
  if (S_ISLNK(info.st_mode))
    return "O arquivo " + file.string() + " é um link simbólico: o Zunta não escreve através de links." +
           std::string(kNothingChanged);
  if (!S_ISREG(info.st_mode))
    return "O arquivo " + file.string() + " não é um arquivo comum." + std::string(kNothingChanged);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> refusal(const fs::path& folder, std::string_view what) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
  return judged(info, folder, what, false);
}

std::optional<std::string> privateRefusal(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
  return judged(info, folder, kPrivateFolder, true);
}

void make(const fs::path& folder, mode_t mode, std::string_view what) {
  makeFolder(folder, mode & 0755);
  ::close(openJudged(folder, what, false));
}

void makePrivate(const fs::path& folder) {
  const OpenFolder opened{openPrivate(folder)};
  setPrivate(opened.fd);
}

void refuseLink(const fs::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0) return;
  if (auto why = fileRefusal(info, file)) throw ZuntaError::invalid(*why);
}

void writePrivateFile(const fs::path& file, std::string_view contents) {
  const OpenFolder folder{openPrivate(file.parent_path())};
  const std::string name = file.filename().string();
  struct stat info {};
  if (::fstatat(folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (auto why = fileRefusal(info, file)) throw ZuntaError::invalid(*why);
  } else if (errno != ENOENT) {
    failWith(errno, "fstatat", file);
  }
  setPrivate(folder.fd);
  // Made without following a link and renamed over the name: a link put there meanwhile is replaced,
  // never written through.
  writeFileAtomicallyAt(folder.fd, name, contents, 0600);
}

}  // namespace zunta::foundation::OwnFolder
