#pragma once
// Running programs for the side-by-side figures: wall times of whole processes, taken in turns so
// that both sides of a figure see the same machine.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/environment.h"

namespace zunta::bench {

// The zunta to measure: ZUNTA_BENCH_BINARY when set (an earlier build, for figures before and after),
// else the one this build made.
std::string zuntaBinary();

struct Command {
  std::vector<std::string> argv;  // argv[0] is the program's path
  foundation::Environment env;
  std::optional<std::string> cwd;
};

// Runs to its end with /dev/null as its three streams; a status other than 0 throws.
void runQuietly(const Command& command);
// Milliseconds that `work` takes.
double millisecondsOf(const std::function<void()>& work);

// The command run to its end, quietly, as a piece of work to time.
std::function<void()> running(Command command);
// One figure's line: mine against theirs, with their ratio and the goal.
void ratio(const char* what, double mine, const char* against, double theirs, const char* goal);

// Each piece of work runs once per round, in turn, `prepare(i)` untimed before piece i; answers
// the median of each.
std::vector<double> medians(int rounds, const std::vector<std::function<void()>>& work,
                            const std::function<void(size_t)>& prepare = {});

}  // namespace zunta::bench
