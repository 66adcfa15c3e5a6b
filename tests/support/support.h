#pragma once
// Shared helpers of the tests. Everything a test touches lives in its own temporary folder, so
// test binaries run in parallel and never see the machine's home, tmux server or git config.
//
//   TempFolder       a fresh folder whose path holds a blank and a single quote; removed at the end.
//   readText, writeText   a whole file in and out.
//   ScopedEnv        sets or unsets variables of this process for one scope (for code that reads the
//                    process environment); restores them afterwards. Not thread-safe. `isolate`
//                    keeps code under test in this process off the machine's tmux server, home, git
//                    configuration and session bus.
//   ZuntaSandbox     runs the built zunta binary (ZUNTA_BINARY) with an isolated environment: HOME,
//                    ZUNTA_CONFIG_DIR, ZUNTA_STATE_DIR, CLAUDE_CONFIG_DIR and TMUX_TMPDIR under its
//                    own TempFolder, ZUNTA_CLI = the binary, TZ=UTC, LC_ALL=C.UTF-8; TMUX, TMUX_PANE,
//                    XDG_*, ZUNTA_* (but those above), DBUS_SESSION_BUS_ADDRESS and DISPLAY unset.
//                    `run` answers the exit status, stdout and stderr; `runInMountNamespace` runs
//                    it under a mount script of the test's (where `mountNamespaces()` allows);
//                    `sql` reads and writes its database; `tmux` and `hasTmuxSession` talk to its
//                    tmux servers, the zunta one of which is killed at the end.
//   GitRepository    a real repository in a folder: branch main, one commit, identity through -c,
//                    GIT_CONFIG_GLOBAL=/dev/null; `git(...)` runs more git in it.
//   TmuxServer       a private tmux: TMUX_TMPDIR in a temp folder so `-L zunta` is ours alone;
//                    kill-server on destruction.
//   eventually       waits for a condition, with a bound: what other threads and processes do.
//   failure          the ZuntaError a call throws.
//   processGone      whether a process has ended (a zombie has).
//   testKeyringBus   the bus of tests/with_keyring.sh's keyring, when a test runs under it.
//   fakeAgent, fakeProxy   the stand-in agent CLI and compressor proxy of tests/fake-agent;
//                    `tomlEscaped` puts their steps into a catalog entry, `cmdOf` their path.
//   writePaneStandIn, writePaneRecorder   programs for a pane in place of `zunta run`.
//   host             the tests' host, made as a process makes its own: one tool finder over the
//                    environment of the first ask, the environment as it is at each ask (ScopedEnv's
//                    changes included), the system's secret store.
//
//   TEST(Ls, ListsNothing) {
//     zunta::testing::ZuntaSandbox sandbox;
//     auto result = sandbox.run({"ls"});
//     EXPECT_EQ(result.status, 0) << result.err;
//   }
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/environment.h"
#include "foundation/git.h"
#include "foundation/host.h"
#include "foundation/shell.h"
#include "foundation/tmux.h"
#include "foundation/zunta_error.h"

namespace zunta::testing {

const foundation::Host& host();
// git and tmux found and run on that host.
foundation::Git gitDriver();
foundation::Tmux tmuxDriver(const std::string& server = foundation::Tmux::zuntaServer);

using foundation::Environment;
namespace fs = std::filesystem;

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& relative) const { return path_ / relative; }
  // Writes a file below the folder, creating its parents; answers its path.
  fs::path write(const std::string& relative, const std::string& contents) const;
  // Creates a folder below this one (with parents); answers its path.
  fs::path mkdir(const std::string& relative) const;

 private:
  fs::path path_;
};

// The whole contents of a file ("" when unreadable).
std::string readText(const fs::path& file);
// Writes a file (parents created); `executable` makes it mode 0755.
void writeText(const fs::path& file, const std::string& contents, bool executable = false);

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // Sets `name` (unsets it, given nothing) for the scope.
  ScopedEnv(const std::string& name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ScopedEnv& set(const std::string& name, const std::string& value);
  ScopedEnv& unset(const std::string& name);
  // For code under test in this process: a private tmux server (TMUX_TMPDIR=<root>/tmux) and
  // HOME=<root>/home, both made; XDG_RUNTIME_DIR=<root>; git without the machine's configuration;
  // no session bus; outside any tmux.
  ScopedEnv& isolate(const fs::path& root);

 private:
  void remember(const std::string& name);
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct RunOptions {
  std::optional<std::string> input;  // stdin; absent: /dev/null
  std::optional<std::string> cwd;    // absent: the sandbox's home
  Environment env;                   // over the sandbox environment
  std::vector<std::string> unset;    // removed from it
};

class ZuntaSandbox {
 public:
  ZuntaSandbox();
  // Stops the private tmux server when a run started one.
  ~ZuntaSandbox();
  ZuntaSandbox(const ZuntaSandbox&) = delete;
  ZuntaSandbox& operator=(const ZuntaSandbox&) = delete;

  const fs::path& root() const { return folder_.path(); }
  fs::path home() const { return root() / "home"; }
  fs::path configDir() const { return root() / "config"; }
  fs::path stateDir() const { return root() / "state"; }
  fs::path claudeDir() const { return root() / "claude"; }
  fs::path tmuxDir() const { return root() / "tmux"; }
  const TempFolder& folder() const { return folder_; }

  // Variables set (or removed) for every later run.
  void set(const std::string& name, const std::string& value) { extra_[name] = value; }
  void unset(const std::string& name);

  // The variables the sandbox sets, and the names it removes from the inherited environment.
  Environment overrides() const;
  std::vector<std::string> removed() const;

  // Runs the built zunta with `args`.
  foundation::Shell::Result run(const std::vector<std::string>& args, const RunOptions& options = {}) const;
  // Runs it in a mount namespace of its own (`unshare -m`, see mountNamespaces) through
  // `sh -c script sh scriptArgs... zunta args...`: the script mounts what it needs, then runs "$@"
  // once it has shifted its own arguments away.
  foundation::Shell::Result runInMountNamespace(const std::string& script,
                                                const std::vector<std::string>& scriptArgs,
                                                const std::vector<std::string>& args,
                                                const RunOptions& options = {}) const;

  // `tmux -L <socket> args...` against the sandbox's tmux servers (zunta's own, or the user's
  // "default" one).
  foundation::Shell::Result tmux(const std::vector<std::string>& args,
                                 const std::string& socket = "zunta") const;
  bool hasTmuxSession(const std::string& name) const;

  // One statement on the sandbox's database through plain SQLite, parameters bound as text: the first
  // column of the first row as text ("" when there is none, or for a statement that returns no rows).
  std::string sql(const std::string& statement, const std::vector<std::string>& params = {}) const;
  std::string sql(const std::string& statement, const std::string& param) const {
    return sql(statement, std::vector<std::string>{param});
  }

 private:
  foundation::Shell::Options shellOptions(const RunOptions& options) const;

  TempFolder folder_;
  Environment extra_;
  std::vector<std::string> extraUnset_;
};

// git in tests: the executable, and the environment that keeps the machine's git config away.
std::string gitExecutable();
Environment gitEnvironment();

class GitRepository {
 public:
  // Makes `folder` (parents too) a repository on branch main with one commit of README.md.
  explicit GitRepository(fs::path folder);

  const fs::path& path() const { return path_; }
  // Runs git in the repository (identity and config isolated); fails the test on a non-zero status
  // unless `mayFail`. Answers the result.
  foundation::Shell::Result git(const std::vector<std::string>& args, bool mayFail = false) const;
  // Writes, adds and commits one file.
  void commit(const std::string& relative, const std::string& contents, const std::string& message);

 private:
  fs::path path_;
};

class TmuxServer {
 public:
  TmuxServer();
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  const fs::path& tmpdir() const { return folder_.path(); }
  // TMUX_TMPDIR set, TMUX and TMUX_PANE to be removed (see `removed`).
  Environment environment() const { return {{"TMUX_TMPDIR", tmpdir().string()}}; }
  static std::vector<std::string> removed() { return {"TMUX", "TMUX_PANE"}; }
  // `tmux -L <socket> args...` against this server.
  foundation::Shell::Result tmux(const std::vector<std::string>& args,
                                 const std::string& socket = "zunta") const;

 private:
  TempFolder folder_;
};

// One statement on the database file `database`, as ZuntaSandbox::sql runs it on the sandbox's.
std::string sqlOn(const fs::path& database, const std::string& statement,
                  const std::vector<std::string>& params = {});

// Whether this user may make mount namespaces (`unshare -m`); tests that need one skip without.
bool mountNamespaces();

// Polls `condition` every `step` until it holds, giving up once it has slept `limit` in all (so a
// slow condition never shortens the wait). Answers whether it held.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(5),
                std::chrono::milliseconds step = std::chrono::milliseconds(25));

// What `call` throws as a ZuntaError; the test fails when it throws none.
template <class Call>
foundation::ZuntaError failure(Call call) {
  try {
    call();
  } catch (const foundation::ZuntaError& error) {
    return error;
  }
  ADD_FAILURE() << "no ZuntaError";
  return foundation::ZuntaError::invalid("");
}

// The process has ended; a zombie waiting for its reaper counts as ended.
bool processGone(pid_t pid);

// The session bus of the unlocked keyring that tests/with_keyring.sh runs a test binary under
// (ZUNTA_TEST_KEYRING=1); nothing elsewhere, where tests of a real Secret Service skip.
std::optional<std::string> testKeyringBus();
// Whether `text` appears in the command line of any process of the machine.
bool inAnyCommandLine(const std::string& text);

// The stand-ins of tests/fake-agent: an agent CLI that acts out its steps, and a compressor proxy.
std::string fakeAgent();
std::string fakeProxy();
// `text` as the inside of a TOML basic string ("...").
std::string tomlEscaped(const std::string& text);
// `program` as a catalog entry's `cmd`, inside a TOML basic string: quoted, so a path that holds
// spaces or quotes (a checkout under "/home/a b") stays one word.
std::string cmdOf(const std::string& program);

// Programs for tmux to run in a session's pane in place of `zunta run`, written to `file` (mode 0755):
// one that stays alive like the supervisor does;
fs::path writePaneStandIn(const fs::path& file);
// one that writes its arguments to <pane>/<id>.args, puts its terminal in raw mode and keeps every
// byte typed into it in <pane>/<id>.typed, the id being its second argument (`run <id> ...`).
fs::path writePaneRecorder(const fs::path& file, const fs::path& pane);

}  // namespace zunta::testing
