// The Linux side of the platform layer.
#include <locale.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "foundation/platform.h"

namespace zunta::foundation::platform {
namespace fs = std::filesystem;

namespace {

// The result points into thread-local storage that the next call on the same thread overwrites, so
// callers copy what they need at once. Null when the lookup fails or the user has no entry.
const passwd* userEntry() {
  static thread_local std::vector<char> buffer(16384);
  static thread_local passwd entry;
  passwd* result = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0) return nullptr;
  return result;
}

}  // namespace

std::size_t argumentLimit() {
  const long page = ::sysconf(_SC_PAGESIZE);
  // With 4096-byte pages this is 131072 - 1 = 131071, the one byte being the terminating NUL.
  return static_cast<std::size_t>(page > 0 ? page : 4096) * 32 - 1;
}

std::size_t commandLineLimit() {
  const long limit = ::sysconf(_SC_ARG_MAX);
  // sysconf gives -1 for no fixed limit or a failure, which the cast would turn into a huge size.
  return static_cast<std::size_t>(limit > 0 ? limit : 131072);
}

std::string homeDirectory(const Environment& environment) {
  if (auto home = nonEmpty(environment, "HOME")) return *home;
  if (const passwd* user = userEntry(); user != nullptr && user->pw_dir != nullptr && *user->pw_dir != '\0') {
    return user->pw_dir;
  }
  return "/";
}

std::string homeDirectory() {
  const char* home = std::getenv("HOME");
  // getenv gives null for an unset HOME; the empty environment then leads to the password
  // database.
  return homeDirectory(home ? Environment{{"HOME", home}} : Environment{});
}

fs::path defaultStateDir(const Environment& environment) {
  // A relative XDG_STATE_HOME is ignored, not made absolute as ZUNTA_STATE_DIR is.
  if (auto xdg = nonEmpty(environment, "XDG_STATE_HOME"); xdg && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg) / "zunta";
  }
  return fs::path(homeDirectory(environment)) / ".local" / "state" / "zunta";
}

std::string fallbackShell() {
  if (const passwd* user = userEntry();
      user != nullptr && user->pw_shell != nullptr && *user->pw_shell != '\0') {
    return user->pw_shell;
  }
  return "/bin/sh";
}

bool localeExists(const std::string& name) {
  if (name.empty()) return false;
  // newlocale builds a separate locale object, so the check leaves the locale in use unchanged;
  // the object must be freed.
  locale_t locale = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  freelocale(locale);
  return true;
}

std::string fallbackUTF8Locale() {
  return "C.UTF-8";
}

std::optional<fs::path> ownExecutable() {
  std::error_code error;
  fs::path path = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  // Resolving fails when the file is no longer at that path, as after its removal; the link's own
  // text is returned then.
  fs::path resolved = fs::canonical(path, error);
  return error ? path : resolved;
}

fs::path moduleFile(const std::string& name) {
  // Worked out once, on the first call: /opt/z/bin/zunta gives /opt/z/lib/zunta. An empty folder
  // joined with the file name leaves the bare name.
  static const fs::path folder = [] {
    auto running = ownExecutable();
    return running ? running->parent_path().parent_path() / "lib" / "zunta" : fs::path();
  }();
  return folder / ("zunta-" + name + ".so");
}

std::optional<std::string> bootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  if (!std::getline(file, id) || id.empty()) return std::nullopt;
  return id;
}

bool processRuns(long long pid) {
  if (pid <= 0) return false;
  // Signal 0 only checks that the process exists; EPERM means it does, under another user.
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
  // A process that ended and waits for its reaper (one whose parent died first may wait long) runs no more.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The command name sits in parentheses and may itself hold ")" or spaces, so the last ")" is
  // sought: in "7 (a) b) S 1" the state S is two characters after it.
  const auto end = line.rfind(')');
  if (end == std::string::npos || end + 2 >= line.size()) return true;
  const char state = line[end + 2];
  return state != 'Z' && state != 'X';
}

std::vector<std::string> fixedToolFolders(const std::string& home) {
  return {home + "/.local/bin",
          "/home/linuxbrew/.linuxbrew/bin",
          "/usr/local/bin",
          home + "/.bun/bin",
          home + "/.cargo/bin",
          home + "/go/bin",
          home + "/.opencode/bin",
          home + "/.npm-global/bin",
          "/usr/bin",
          "/bin"};
}

}  // namespace zunta::foundation::platform
