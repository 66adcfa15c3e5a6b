#pragma once
// What the side-by-side figures run against: scratch folders, the environment zunta gets there, a
// login shell that would show if anyone started it, a session bus of our own and a long transcript.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "../bench_support.h"
#include "foundation/environment.h"
#include "foundation/shell.h"

namespace zunta::bench {

namespace fs = std::filesystem;

// A temporary folder, removed with everything in it.
struct Scratch {
  BenchFolder folder;
  fs::path root = folder.path();
};

// zunta's environment over `root`: its own home, configuration, state, Claude and tmux folders,
// no session bus, the given login shell, a fixed locale and time zone.
foundation::Environment zuntaEnvironment(const fs::path& root, const std::string& shell);

// `tmux -L zunta args...` in `env` (whose TMUX_TMPDIR makes the server private).
foundation::Shell::Result tmux(const foundation::Environment& env, std::vector<std::string> args);
// `git args...` in `env`; a failure throws.
void git(const foundation::Environment& env, std::vector<std::string> args);

// A login shell whose profile takes 5 seconds; once started it leaves a mark.
struct SlowLoginShell {
  fs::path script;
  fs::path mark;
  explicit SlowLoginShell(const fs::path& folder);
  bool started() const { return fs::exists(mark); }
};

// A session bus of our own, as dbus-run-session gives one.
class PrivateBus {
 public:
  explicit PrivateBus(const fs::path& folder);
  ~PrivateBus();
  const std::string& address() const { return address_; }

 private:
  std::string address_;
  pid_t pid_ = 0;
};

// A transcript of about `bytes` in the shape Claude Code writes it: prompts, several assistant lines
// per reply (thinking, text, tool use) and tool results. Answers its size.
std::uint64_t writeTranscript(const fs::path& file, std::uint64_t bytes);

}  // namespace zunta::bench
