/*
 * Runs a proxy process on a loopback port for the supervisor. startCompressorProxy picks a port,
 * binds the launch plan to it, spawns the proxy in its own process group and polls until the port
 * accepts connections, the process ends or time runs out. stopCompressorProxy ends the group with
 * SIGTERM and, if needed, SIGKILL. Both share supervisorProxyPid with a signal handler, which does
 * a similar shutdown when the supervisor itself is told to end.
 */
#include "session/compressor_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/zunta_error.h"
#include "session/agent_process.h"
#include "session/launch_programs.h"
#include "session/supervisor.h"

namespace zunta::session {

// Atomic because a signal handler reads it; 0 means there is nothing to stop. It must return to 0
// once the process is reaped, as the system may give the same pid to another process.
std::atomic<pid_t> supervisorProxyPid{0};

extern "C" void supervisorProxyCleanup(int) {
  // Only async-signal-safe calls here.
  const pid_t pid = supervisorProxyPid.load();
  // Zero has to be excluded: kill(-0) would signal the supervisor's own group.
  if (pid > 0) {
    ::kill(-pid, SIGTERM);
    bool ended = false;
    // Up to 30 checks 100 ms apart give the proxy about 3 seconds to end. poll() without
    // descriptors serves as the sleep.
    for (int check = 0; check < 30 && !ended; ++check) {
      int status = 0;
      // Zero means still running; a pid means it was just reaped, and -1 that there is no such
      // child to wait for.
      if (::waitpid(pid, &status, WNOHANG) != 0) {
        ended = true;
      } else {
        ::poll(nullptr, 0, 100);
      }
    }
    if (!ended) ::kill(-pid, SIGKILL);
  }
  ::_exit(129);
}

namespace {

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool acceptsConnections(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopback(port);
  // A completed connect shows only that something listens on the port; the probe sends no data and
  // is closed at once.
  bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The proxy ended (or is no child of ours): reaped here when it is.
bool hasEnded(pid_t pid) {
  // Once this answers true the pid may be reused, so callers must not signal it again.
  return ::waitpid(pid, nullptr, WNOHANG) != 0;
}

void installCleanup() {
  struct sigaction action {};
  action.sa_handler = supervisorProxyCleanup;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGHUP, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Spawns the proxy in a group of its own with its output in the log; answers its pid.
pid_t spawnProxy(const std::string& path, const ProxyLaunch& proxy, const std::filesystem::path& log,
                 const foundation::Host& host) {
  auto env = host.programEnvironment();
  // The proxy's own variables replace those of the same name from the host.
  for (const auto& [name, value] : proxy.env) env[name] = value;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added, so standard output already points at the log when
  // standard error is copied from it.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // Ignored signals stay ignored across an exec; resetting them lets the proxy react to them
  // normally.
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Its own group: the whole proxy can be signalled at once, and keys typed in the pane never reach it.
  posix_spawnattr_setpgroup(&attributes, 0);
  // Only attributes named in these flags take effect. Group 0 makes the group id equal to the
  // child's pid, which every kill(-pid) here relies on.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

  markDescriptorsCloseOnExec();
  CStrings args(proxy.argv);
  CStrings block(environmentBlock(env));
  pid_t pid = 0;
  int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, args.get(), block.get());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (error != 0)
    throw foundation::ZuntaError::invalid("falha ao iniciar " + path + ": " + std::strerror(error));
  return pid;
}

}  // namespace

std::optional<int> freeLoopbackPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  // Port 0 asks the kernel to choose a free one; getsockname below reads which it was.
  sockaddr_in address = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  socklen_t length = sizeof address;
  bool read = ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  ::close(fd);
  if (!read) return std::nullopt;
  return static_cast<int>(ntohs(address.sin_port));
}

std::filesystem::path proxyLogFile(const foundation::ZuntaPaths& paths, const std::string& sessionId) {
  return paths.runDir() / (sessionId + ".proxy.log");
}

StartedProxy startCompressorProxy(const LaunchPlan& plan, const std::string& sessionId,
                                  const foundation::ZuntaPaths& paths, const foundation::Host& host,
                                  const ProxyTiming& timing) {
  // Without a proxy the plan goes back unchanged with pid 0, which stopCompressorProxy ignores.
  if (!plan.proxy) return {plan, 0};
  auto port = freeLoopbackPort();
  if (!port) throw foundation::ZuntaError::invalid("não achei uma porta livre para o compressor");
  LaunchPlan bound = plan.binding(*port, paths.compressorStatsFile(sessionId).string());
  const ProxyLaunch& proxy = *bound.proxy;

  const std::string command = proxy.argv.empty() ? std::string() : proxy.argv.front();
  auto path = command.empty() ? std::nullopt : host.tools().locate(command);
  if (!path) throw foundation::ZuntaError::invalid(proxyProgramMissing(proxy));
  std::error_code ignored;
  std::filesystem::create_directories(paths.runDir(), ignored);
  const auto log = proxyLogFile(paths, sessionId);

  const pid_t pid = spawnProxy(*path, proxy, log, host);
  // Stored before the handler is installed, so a signal handled from then on finds the pid.
  supervisorProxyPid.store(pid);
  installCleanup();
  Supervisor::banner("compressão: iniciando " + proxy.name + " na porta " + std::to_string(*port));

  const auto deadline = std::chrono::steady_clock::now() + timing.readiness;
  while (std::chrono::steady_clock::now() < deadline) {
    // Checked before the port, so a proxy already seen to have exited is not reported as started
    // because something else answers there.
    if (hasEnded(pid)) {
      supervisorProxyPid.store(0);
      throw foundation::ZuntaError::invalid("o compressor " + proxy.name +
                                            " saiu ao iniciar. Log: " + log.string());
    }
    if (acceptsConnections(*port)) return {std::move(bound), pid};
    std::this_thread::sleep_for(timing.poll);
  }
  // Stops and reaps the proxy before throwing, so a failed start leaves no child behind.
  stopCompressorProxy(pid, timing);
  throw foundation::ZuntaError::invalid(
      "o compressor " + proxy.name + " não abriu a porta " + std::to_string(*port) + " em " +
      std::to_string(timing.readiness.count() / 1000) + " s. Log: " + log.string());
}

void stopCompressorProxy(pid_t pid, const ProxyTiming& timing) {
  // Also guards the kill below, where pid 0 would mean the caller's own process group.
  if (pid <= 0) return;
  ::kill(-pid, SIGTERM);
  bool ended = false;
  // The grace period is at most about stopPolls times stopPoll.
  for (int check = 0; check < timing.stopPolls && !ended; ++check) {
    if (hasEnded(pid)) {
      ended = true;
    } else {
      std::this_thread::sleep_for(timing.stopPoll);
    }
  }
  if (!ended) {
    ::kill(-pid, SIGKILL);
    // SIGKILL cannot be caught, so a blocking wait is acceptable here; it is repeated only when a
    // signal interrupts it.
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  supervisorProxyPid.store(0);
}

}  // namespace zunta::session
