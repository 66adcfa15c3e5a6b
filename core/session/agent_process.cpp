// The supervisor's own processes: the agent in the pane's foreground, the setup script through the
// user's shell, and the login shell that finally replaces the supervisor.
#include "session/agent_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "foundation/atomic_file.h"
#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/platform.h"
#include "foundation/text.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/supervisor.h"

namespace zunta::session {
namespace {

std::string userShell(const foundation::Environment& environment) {
  return foundation::nonEmpty(environment, "SHELL").value_or(foundation::platform::fallbackShell());
}

}  // namespace

std::vector<std::string> environmentBlock(const std::map<std::string, std::string>& env) {
  std::vector<std::string> entries;
  entries.reserve(env.size());
  for (const auto& [name, value] : env) entries.push_back(name + "=" + value);
  return entries;
}

void markDescriptorsCloseOnExec() {
  // Whatever a library opened without O_CLOEXEC must not reach the agent or the login shell.
  std::vector<int> found;
  std::error_code error;
  for (std::filesystem::directory_iterator it("/dev/fd", error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    char* rest = nullptr;
    long fd = std::strtol(name.c_str(), &rest, 10);
    if (rest && *rest == '\0' && fd > STDERR_FILENO) found.push_back(static_cast<int>(fd));
  }
  for (int fd : found) {
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 127;
}

void Supervisor::banner(std::string_view text) {
  std::string line = "\x1b[2m[zunta] ";
  // names, commands and errors from outside: nothing in them may end the dim style or act on the pane
  line += foundation::displayText(text);
  line += "\x1b[0m\n";
  std::cerr.flush();
  foundation::writeAll(STDERR_FILENO, line);
}

int Supervisor::spawnAndWait(const std::string& path, const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env, const std::string& cwd) {
  if (::chdir(cwd.c_str()) != 0) {
    // the agent then starts where the supervisor is
  }
  markDescriptorsCloseOnExec();
  std::fflush(nullptr);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &empty);
  // No new process group: the agent stays in the pane's foreground group and gets the keys typed there.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  CStrings args(argv);
  CStrings block(environmentBlock(env));
  pid_t pid = 0;
  int error = posix_spawn(&pid, path.c_str(), nullptr, &attributes, args.get(), block.get());
  posix_spawnattr_destroy(&attributes);
  if (error != 0) {
    banner("falha ao iniciar " + path + ": " + std::strerror(error));
    return 127;
  }
  return waitForChild(pid);
}

int Supervisor::runShell(const foundation::Host& host, const std::string& command, const std::string& cwd) {
  auto env = host.programEnvironment();
  const std::string shell = userShell(env);
  return spawnAndWait(shell, {shell, "-lc", command}, env, cwd);
}

std::string Supervisor::home() const {
  return foundation::platform::homeDirectory(service_.tools().host().environment());
}

void Supervisor::execShell(const std::string& cwd) const {
  if (::chdir(cwd.c_str()) != 0) {
    // the shell then opens where the supervisor is
  }
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP}) std::signal(signal, SIG_DFL);
  auto env = service_.tools().host().programEnvironment();
  const std::string shell = userShell(env);
  env["LANG"] = foundation::UTF8Locale::lang(env, icu::Locale::getDefault().getName());
  // execve with its own block: setenv is not safe while the title thread may still read the environment
  CStrings block(environmentBlock(env));
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  markDescriptorsCloseOnExec();
  std::string program = shell;
  std::string login = "-l";
  char* const args[] = {program.data(), login.data(), nullptr};
  ::execve(shell.c_str(), args, block.get());
  // No shell: the pane closes.
  ::_exit(0);
}

}  // namespace zunta::session
