#include "foundation/terminal_secret.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "foundation/atomic_file.h"

namespace zunta::foundation {

namespace {

// What a signal handler needs to put the terminal back before the default action runs.
volatile sig_atomic_t gTerminal = -1;
struct termios gSaved;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreAndRaise(int signal) {
  if (gTerminal >= 0) ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

std::optional<std::string> readSecretFromTerminal(const std::string& prompt) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct termios saved;
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return std::nullopt;
  }

  gSaved = saved;
  gTerminal = fd;
  struct sigaction handler {};
  handler.sa_handler = restoreAndRaise;
  sigemptyset(&handler.sa_mask);
  struct sigaction previous[std::size(kSignals)];
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &handler, &previous[i]);
  // A stop would hand the terminal back with echo off, or resume the read with echo on.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction previousStop;
  ::sigaction(SIGTSTP, &ignore, &previousStop);

  struct termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
  quiet.c_lflag |= ICANON;
  writeAll(fd, prompt);
  ::tcsetattr(fd, TCSAFLUSH, &quiet);

  std::string line;
  char c = 0;
  while (true) {
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') break;
    line += c;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();

  ::tcsetattr(fd, TCSAFLUSH, &saved);
  gTerminal = -1;
  for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &previous[i], nullptr);
  ::sigaction(SIGTSTP, &previousStop, nullptr);
  writeAll(fd, "\n");  // the Enter that was not echoed
  ::close(fd);
  return line;
}

}  // namespace zunta::foundation
