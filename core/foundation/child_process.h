#pragma once
// The one place that starts child processes for the runners: posix_spawn with default signal
// dispositions, an empty signal mask and only the three standard streams open; both outputs are
// read while the input is written; the child is always reaped.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "foundation/environment.h"

namespace zunta::foundation {

struct ChildRequest {
  std::string executable;  // a path; argv[0] is this text
  std::vector<std::string> args;
  std::optional<std::string> cwd;
  Environment environment;           // the child's whole environment
  std::optional<std::string> input;  // absent: /dev/null
  bool mergeOutput = false;          // stderr into the stdout pipe
  // Absent: wait for the end of output and the exit, however long.
  std::optional<std::chrono::milliseconds> timeout;
  // With a time-out: how long to keep reading after the exit (a grandchild may hold the pipe),
  // and how long SIGTERM has before SIGKILL.
  std::chrono::milliseconds drainAfterExit{1000};
  std::chrono::milliseconds killGrace{1000};
};

struct ChildOutcome {
  int status = 0;  // exit code, or 128 + signal
  std::string out;
  std::string err;
  bool timedOut = false;
};

// Throws LaunchError when the child cannot be started.
ChildOutcome runChild(const ChildRequest& request);

// A child started at once and finished later, so that the caller works while it runs: finish()
// writes its input, reads its outputs and reaps it, as runChild does. One never finished is
// finished (and reaped) when it goes.
class StartedChild {
 public:
  // Throws LaunchError when the child cannot be started.
  explicit StartedChild(ChildRequest request);
  StartedChild(StartedChild&& other) noexcept;
  StartedChild& operator=(StartedChild&&) = delete;
  ~StartedChild();
  ChildOutcome finish();

 private:
  ChildRequest request_;
  std::chrono::steady_clock::time_point started_;
  pid_t pid_ = -1;
  int inWrite_ = -1, outRead_ = -1, errRead_ = -1;
};

}  // namespace zunta::foundation
