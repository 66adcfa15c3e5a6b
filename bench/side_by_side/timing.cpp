/*
 * Measures whole child processes by wall clock. running() wraps a command in a closure over
 * runQuietly(), medians() passes such closures to millisecondsOf() round by round, and ratio()
 * prints one resulting time against another. A child that cannot start or does not exit with 0
 * throws through all of them, so a failed run ends the measurement instead of counting as a fast
 * one.
 */
#include "timing.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace zunta::bench {

std::string zuntaBinary() {
  const char* given = std::getenv("ZUNTA_BENCH_BINARY");
  // A variable set to the empty string counts as unset.
  return given && *given ? given : ZUNTA_BINARY;
}

void runQuietly(const Command& command) {
  std::vector<char*> argv;
  for (const auto& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [name, value] : command.env) pairs.push_back(name + "=" + value);
  // The pointers reach into `pairs`, so they are taken only once it is full: growing the vector
  // would move its strings and leave earlier pointers dangling.
  std::vector<char*> envp;
  for (auto& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
  pid_t pid = 0;
  // posix_spawn does not search PATH, so argv[0] has to be a path.
  const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + command.argv[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  // A child ended by a signal has no exit status and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string line;
    for (const auto& arg : command.argv) line += (line.empty() ? "" : " ") + arg;
    throw std::runtime_error("failed: " + line);
  }
}

std::function<void()> running(Command command) {
  // The closure holds its own copy, so a command built in the call itself is still there when the
  // work runs.
  return [command] { runQuietly(command); };
}

void ratio(const char* what, double mine, const char* against, double theirs, const char* goal) {
  std::printf("%-34s %7.2f ms  vs %-38s %7.2f ms  = %5.2fx  (%s)\n", what, mine, against, theirs,
              mine / theirs, goal);
}

double millisecondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::vector<double> medians(int rounds, const std::vector<std::function<void()>>& work,
                            const std::function<void(size_t)>& prepare) {
  std::vector<std::vector<double>> times(work.size());
  for (int round = 0; round < rounds; ++round) {
    // Two pieces run as 0, 1, 0, 1, so a slow spell of the machine falls on both.
    for (size_t i = 0; i < work.size(); ++i) {
      if (prepare) prepare(i);
      times[i].push_back(millisecondsOf(work[i]));
    }
  }
  std::vector<double> result;
  for (auto& series : times) {
    std::sort(series.begin(), series.end());
    // With an even number of rounds this is the upper of the two middle times: for 6 rounds index
    // 3, the fourth smallest. `rounds` has to be at least 1, since an empty series has no element
    // to take.
    result.push_back(series[series.size() / 2]);
  }
  return result;
}

}  // namespace zunta::bench
