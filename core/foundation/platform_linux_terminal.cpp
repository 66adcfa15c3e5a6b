// The Linux side of telling whether a terminal's program waits for a typed line: the processes of the
// terminal's foreground group, read from /proc.
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/platform.h"

namespace zunta::foundation::platform {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> firstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

// The fields of /proc/<pid>/stat that follow the command's name (which may hold spaces and
// parentheses): state first.
struct ProcessStat {
  long pgrp = 0;
  long tpgid = 0;
};

std::optional<ProcessStat> processStat(const fs::path& folder) {
  const std::optional<std::string> line = firstLine(folder / "stat");
  if (!line) return std::nullopt;
  const std::size_t end = line->rfind(')');
  if (end == std::string::npos) return std::nullopt;
  std::istringstream fields(line->substr(end + 1));
  std::string state;
  long ppid = 0, session = 0, ttyNumber = 0;
  ProcessStat stat;
  if (!(fields >> state >> ppid >> stat.pgrp >> session >> ttyNumber >> stat.tpgid)) return std::nullopt;
  return stat;
}

bool descriptorIs(const fs::path& process, long fd, const std::string& tty) {
  std::error_code error;
  const fs::path target = fs::read_symlink(process / "fd" / std::to_string(fd), error);
  return !error && target == tty;
}

enum class Wait { readsTerminal, other, unknown };

// What one thread is blocked in: its system call with the descriptor it reads where the kernel lets
// us see it, else the kernel function it sleeps in.
Wait threadWait(const fs::path& process, const fs::path& thread, const std::string& tty) {
  if (const std::optional<std::string> call = firstLine(thread / "syscall")) {
    std::istringstream fields(*call);
    long number = -1;
    std::string fd;
    if (!(fields >> number >> fd)) return Wait::other;  // "running"
    if (number != SYS_read && number != SYS_readv) return Wait::other;
    return descriptorIs(process, std::strtol(fd.c_str(), nullptr, 16), tty) ? Wait::readsTerminal
                                                                            : Wait::other;
  }
  // Without the right to see its system call: a sleep in the terminal's read, on its standard input.
  const std::optional<std::string> channel = firstLine(thread / "wchan");
  if (!channel) return Wait::unknown;
  if (*channel != "n_tty_read" && *channel != "wait_woken") return Wait::other;
  return descriptorIs(process, 0, tty) ? Wait::readsTerminal : Wait::other;
}

}  // namespace

std::optional<bool> foregroundReadsLine(long panePid, const std::string& tty) {
  const std::optional<ProcessStat> pane = processStat(fs::path("/proc") / std::to_string(panePid));
  if (!pane) return std::nullopt;
  if (pane->tpgid <= 0) return false;
  bool unknown = false;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<ProcessStat> stat = processStat(it->path());
    if (!stat || stat->pgrp != pane->tpgid) continue;
    std::error_code threadsError;
    for (fs::directory_iterator thread(it->path() / "task", threadsError), last;
         !threadsError && thread != last; thread.increment(threadsError)) {
      switch (threadWait(it->path(), thread->path(), tty)) {
        case Wait::readsTerminal:
          return true;
        case Wait::unknown:
          unknown = true;
          break;
        case Wait::other:
          break;
      }
    }
  }
  if (error) return std::nullopt;
  return unknown ? std::nullopt : std::optional<bool>(false);
}

}  // namespace zunta::foundation::platform
