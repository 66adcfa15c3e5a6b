#pragma once
// The program's own search path (PATH, then the login shell's PATH, then fixed tool folders),
// executable lookup along it, version probes and a runner with a time-out. The login shell is asked
// only for a program that the process's own PATH does not hold, at most once per process: a slow
// login profile must not stall every command and hook.
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/environment.h"

namespace zunta::foundation {

class ExecutableLocator {
 public:
  // Searches the PATH of `environment`; a process makes one (its host's, core/teams/composition.h).
  explicit ExecutableLocator(Environment environment);

  // Computed once (may start the login shell, up to 3 s) and cached; deduplicated, order kept.
  std::vector<std::string> searchDirectories();
  std::string pathValue();  // searchDirectories joined by ":"
  // The search path as far as it is known without asking the login shell: the whole one once it
  // was asked, else PATH and the fixed folders. The PATH of short tools' children.
  std::string knownPathValue();

  // Absolute or "~/" names are checked as they stand; other names are looked up in PATH's own
  // folders first, and only then along the whole search path.
  std::optional<std::string> locate(const std::string& name);

  // The first telling line the tool prints for `args` (colour escapes, Node warnings and lines
  // mentioning "warning" skipped), run in this finder's environment with the whole search path;
  // nothing on failure, time-out or empty args.
  std::optional<std::string> version(const std::string& executable, const std::vector<std::string>& args,
                                     std::chrono::milliseconds timeout);

  // Runs with stdout and stderr on one pipe and /dev/null as stdin, in this finder's environment (the
  // process's, for the host's finder) with `entries` merged over it. Answers the combined output, or
  // nothing when the child cannot start, prints invalid UTF-8 or outlives the time-out (then SIGTERM,
  // SIGKILL after 1 s, always reaped).
  std::optional<std::string> run(const std::string& executable, const std::vector<std::string>& args,
                                 std::chrono::milliseconds timeout, const Environment& entries = {}) const;

  // The PATH the login shell sets (`shell -l -c 'printf %s "$PATH"'`, 3 s, run in `environment`), as
  // printed; empty on failure. An absent or empty shell means the platform's fallback shell.
  static std::string loginShellPath(const std::optional<std::string>& shell, const Environment& environment);

  // A file (not a folder) that this user may execute.
  static bool isExecutableFile(const std::string& path);

 private:
  // PATH's own folders, then the fixed ones; `loginShell` puts the login shell's between them.
  std::vector<std::string> directories(bool loginShell);
  static std::optional<std::string> firstIn(const std::vector<std::string>& dirs, const std::string& name);
  // `run` in `environment`, the child's whole environment.
  static std::optional<std::string> runIn(const Environment& environment, const std::string& executable,
                                          const std::vector<std::string>& args,
                                          std::chrono::milliseconds timeout);

  std::mutex lock_;
  std::optional<std::vector<std::string>> cachedDirs_;
  Environment environment_;
};

// A value behind a mutex, for handing results from worker threads to the caller.
template <class Value>
class LockedBox {
 public:
  explicit LockedBox(Value value) : value_(std::move(value)) {}
  Value value() const {
    std::lock_guard guard(lock_);
    return value_;
  }
  void set(Value value) {
    std::lock_guard guard(lock_);
    value_ = std::move(value);
  }
  // The only atomic read-modify-write.
  template <class Fn>
  void mutate(Fn&& fn) {
    std::lock_guard guard(lock_);
    fn(value_);
  }

 private:
  mutable std::mutex lock_;
  Value value_;
};

// The UTF-8 LANG given to session panes and shells.
struct UTF8Locale {
  // LANG when it is UTF-8; else `preferred` up to its first "@" plus ".UTF-8" when `exists` holds
  // for it; else the platform's fallback UTF-8 locale.
  static std::string lang(const Environment& env, const std::string& preferred,
                          const std::function<bool(const std::string&)>& exists = defaultExists);
  // True when the upper-cased value contains "UTF-8" or "UTF8".
  static bool isUTF8(const std::string& value);
  static bool defaultExists(const std::string& candidate);
};

}  // namespace zunta::foundation
