#include "foundation/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "foundation/shell.h"

namespace zunta::foundation {
namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A descriptor closed when it goes out of scope.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int value) : fd(value) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Keeps our descriptors off 0-2, so the child's dup2 onto its standard streams never meets one.
int aboveStandard(int fd) {
  if (fd < 0 || fd > 2) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  ::close(fd);
  return moved;
}

void makePipe(Fd& readEnd, Fd& writeEnd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  readEnd.fd = aboveStandard(fds[0]);
  writeEnd.fd = aboveStandard(fds[1]);
  if (readEnd.fd < 0 || writeEnd.fd < 0) throw std::system_error(errno, std::generic_category(), "pipe");
}

int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return raw;
}

// Non-blocking check; answers the status once the child has ended.
std::optional<int> exited(pid_t pid) {
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &raw, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid) return statusOf(raw);
  if (got < 0) return -1;  // not ours any more: nothing left to wait for
  return std::nullopt;
}

int reap(pid_t pid) {
  int raw = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &raw, 0);
  } while (got < 0 && errno == EINTR);
  return got == pid ? statusOf(raw) : -1;
}

// Waits up to `limit` for the child to end.
std::optional<int> waitFor(pid_t pid, milliseconds limit) {
  const auto until = Clock::now() + limit;
  auto pause = milliseconds(1);
  for (;;) {
    if (auto status = exited(pid)) return status;
    if (Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, milliseconds(20));
  }
}

// SIGTERM to the child's group, SIGKILL after the grace, and the child reaped in every case.
int terminate(pid_t pid, milliseconds grace) {
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  // A stopped child (one that touched the terminal from the background) must run to see SIGTERM.
  ::kill(-pid, SIGCONT);
  if (auto status = waitFor(pid, grace)) return *status;
  // Not reaped yet, so the group id cannot have been reused.
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  return reap(pid);
}

// SIGPIPE blocked on this thread while the child's stdin is written: EPIPE then just means the
// child stopped reading. A SIGPIPE raised meanwhile is taken off before the old mask returns.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous_);
  }
  ~SigpipeBlock() {
    if (!sigismember(&previous_, SIGPIPE)) {
      sigset_t pipeOnly;
      sigemptyset(&pipeOnly);
      sigaddset(&pipeOnly, SIGPIPE);
      timespec zero{0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &zero) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
};

std::vector<std::string> environmentLines(const Environment& environment) {
  std::vector<std::string> lines;
  lines.reserve(environment.size());
  for (const auto& [name, value] : environment) lines.push_back(name + "=" + value);
  return lines;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

pid_t spawn(const ChildRequest& request, int in, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
  // Descriptors that other libraries opened without O_CLOEXEC stay with us too.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (request.cwd) posix_spawn_file_actions_addchdir_np(&actions, request.cwd->c_str());

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.timeout) {
    // Its own group, so a time-out also stops what it started.
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<std::string> argvText{request.executable};
  argvText.insert(argvText.end(), request.args.begin(), request.args.end());
  std::vector<std::string> envText = environmentLines(request.environment);
  auto argv = pointers(argvText);
  auto envp = pointers(envText);

  pid_t pid = -1;
  int error = posix_spawn(&pid, request.executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw LaunchError(error, request.executable);
  return pid;
}

}  // namespace

ChildOutcome runChild(const ChildRequest& request) {
  return StartedChild(request).finish();
}

StartedChild::StartedChild(ChildRequest request) : request_(std::move(request)) {
  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (request_.input) {
    makePipe(inRead, inWrite);
  } else {
    inRead.fd = aboveStandard(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (inRead.fd < 0) throw std::system_error(errno, std::generic_category(), "/dev/null");
  }
  makePipe(outRead, outWrite);
  if (!request_.mergeOutput) makePipe(errRead, errWrite);

  started_ = std::chrono::steady_clock::now();
  pid_ = spawn(request_, inRead.fd, outWrite.fd, request_.mergeOutput ? outWrite.fd : errWrite.fd);
  std::swap(inWrite_, inWrite.fd);
  std::swap(outRead_, outRead.fd);
  std::swap(errRead_, errRead.fd);
}

StartedChild::StartedChild(StartedChild&& other) noexcept
    : request_(std::move(other.request_)),
      started_(other.started_),
      pid_(std::exchange(other.pid_, -1)),
      inWrite_(std::exchange(other.inWrite_, -1)),
      outRead_(std::exchange(other.outRead_, -1)),
      errRead_(std::exchange(other.errRead_, -1)) {}

StartedChild::~StartedChild() {
  if (pid_ < 0) return;
  try {
    finish();
  } catch (...) {
  }
}

ChildOutcome StartedChild::finish() {
  const ChildRequest& request = request_;
  const pid_t pid = std::exchange(pid_, -1);
  Fd inWrite(std::exchange(inWrite_, -1)), outRead(std::exchange(outRead_, -1)),
      errRead(std::exchange(errRead_, -1));
  if (pid < 0) return {};

  std::optional<SigpipeBlock> sigpipe;
  if (request.input) sigpipe.emplace();
  if (request.input && request.input->empty()) inWrite.reset();
  if (inWrite.fd >= 0) ::fcntl(inWrite.fd, F_SETFL, ::fcntl(inWrite.fd, F_GETFL) | O_NONBLOCK);

  ChildOutcome outcome;
  std::size_t written = 0;
  std::optional<int> status;
  std::optional<Clock::time_point> deadline;
  if (request.timeout) deadline = started_ + *request.timeout;

  char buffer[65536];
  while (outRead.fd >= 0 || errRead.fd >= 0) {
    pollfd fds[3];
    int count = 0;
    int outAt = -1, errAt = -1, inAt = -1;
    if (outRead.fd >= 0) fds[outAt = count++] = {outRead.fd, POLLIN, 0};
    if (errRead.fd >= 0) fds[errAt = count++] = {errRead.fd, POLLIN, 0};
    if (inWrite.fd >= 0) fds[inAt = count++] = {inWrite.fd, POLLOUT, 0};

    int wait = -1;
    if (deadline) {
      const auto now = Clock::now();
      if (now >= *deadline) break;
      // Wake up now and then to notice an exit while a grandchild keeps the pipe open.
      wait = static_cast<int>(std::min<long long>(
          std::chrono::duration_cast<milliseconds>(*deadline - now).count() + 1, status ? 1000 : 50));
    }
    int ready = ::poll(fds, count, wait);
    if (ready < 0 && errno != EINTR) break;

    if (ready > 0) {
      auto drain = [&](int at, Fd& fd, std::string& into) {
        if (at < 0 || fds[at].revents == 0) return;
        ssize_t got = ::read(fd.fd, buffer, sizeof buffer);
        if (got > 0) {
          into.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          fd.reset();
        }
      };
      drain(outAt, outRead, outcome.out);
      drain(errAt, errRead, outcome.err);
      if (inAt >= 0 && fds[inAt].revents != 0) {
        const std::string& input = *request.input;
        ssize_t sent = ::write(inWrite.fd, input.data() + written, input.size() - written);
        if (sent > 0) written += static_cast<std::size_t>(sent);
        // EPIPE or POLLERR: the child stopped reading; what it left unread is dropped.
        if ((sent < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) inWrite.reset();
      }
    }

    if (deadline && !status) {
      status = exited(pid);
      // Exited in time: keep reading only a little longer.
      if (status) deadline = std::min(*deadline, Clock::now() + request.drainAfterExit);
    }
  }
  inWrite.reset();

  if (status) {
    outcome.status = *status;
    return outcome;
  }
  if (!deadline) {
    outcome.status = reap(pid);
    return outcome;
  }
  const auto now = Clock::now();
  if (now < *deadline) {
    if (auto ended = waitFor(pid, std::chrono::duration_cast<milliseconds>(*deadline - now))) {
      outcome.status = *ended;
      return outcome;
    }
  }
  outcome.timedOut = true;
  outcome.status = terminate(pid, request.killGrace);
  return outcome;
}

}  // namespace zunta::foundation
