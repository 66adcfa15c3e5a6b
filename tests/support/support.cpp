/*
 * Gives tests surroundings of their own: temp folders, environment changes, a sandbox for running
 * the program, git repositories and tmux servers. Objects that change something outside themselves
 * put it back or stop it in their destructors. A sandbox run merges the default variables, the
 * sandbox's changes and the options of that run into one set of shell options, later ones winning.
 * The other helpers read files, processes and the database from outside the program, or write
 * small scripts that stand in for agents.
 */
#include "support/support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "foundation/executable_locator.h"
#include "foundation/keychain_store.h"

namespace zunta::testing {

// The statics are built on the first call, in this order, so the locator and the secret store
// exist before the host that is given them, and they are destroyed after it.
const foundation::Host& host() {
  static foundation::ExecutableLocator tools(foundation::processEnvironment());
  static foundation::KeychainStore secrets;
  static const foundation::Host made(tools, foundation::processEnvironment, secrets);
  return made;
}

namespace {

// Looked up once per test process; the fixed path is used when the lookup finds nothing.
const std::string& tmuxExecutable() {
  static const std::string executable =
      zunta::testing::host().tools().locate("tmux").value_or("/usr/bin/tmux");
  return executable;
}

}  // namespace

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  // The blank and the quote are deliberate: code that forgets to quote a path fails in such a
  // folder. mkdtemp replaces the six X in place, so the pattern then holds the real name.
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zunta test 'XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  // Resolved, so paths the code under test reports (git, realpath) compare equal.
  path_ = fs::canonical(pattern);
}

TempFolder::~TempFolder() {
  // With an error code remove_all reports failure without throwing, as a destructor must not
  // throw.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

fs::path TempFolder::write(const std::string& relative, const std::string& contents) const {
  fs::path file = path_ / relative;
  writeText(file, contents);
  return file;
}

fs::path TempFolder::mkdir(const std::string& relative) const {
  fs::path folder = path_ / relative;
  fs::create_directories(folder);
  return folder;
}

// A file that cannot be opened reads as empty text. The /proc readers below depend on this, since
// a process can end at any moment.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void writeText(const fs::path& file, const std::string& contents, bool executable) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  {
    // The stream closes at the end of this block. Linux refuses to execute a file that is still
    // open for writing, so it must be closed before a test runs it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  if (executable) ::chmod(file.c_str(), 0755);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    set(name, *value);
  } else {
    unset(name);
  }
}

ScopedEnv::~ScopedEnv() {
  // Newest first, because a name changed twice is saved twice. With "a" changed to "b" and then to
  // "c", the saved values are "a" and "b"; going backwards puts back "b" and then "a", the value
  // from the start.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

// Has to run before the change. The value is copied, as setenv can make the pointer from getenv
// invalid.
void ScopedEnv::remember(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  saved_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
}

ScopedEnv& ScopedEnv::set(const std::string& name, const std::string& value) {
  remember(name);
  ::setenv(name.c_str(), value.c_str(), 1);
  return *this;
}

ScopedEnv& ScopedEnv::unset(const std::string& name) {
  remember(name);
  ::unsetenv(name.c_str());
  return *this;
}

// Points tmux, home and git settings away from the user's own. TMUX is removed too, since a tmux
// client started inside a session would otherwise talk to that session's server.
ScopedEnv& ScopedEnv::isolate(const fs::path& root) {
  fs::create_directories(root / "tmux");
  fs::create_directories(root / "home");
  return set("TMUX_TMPDIR", (root / "tmux").string())
      .set("HOME", (root / "home").string())
      .set("GIT_CONFIG_GLOBAL", "/dev/null")
      .set("GIT_CONFIG_NOSYSTEM", "1")
      .set("XDG_RUNTIME_DIR", root.string())
      .unset("DBUS_SESSION_BUS_ADDRESS")
      .unset("TMUX")
      .unset("TMUX_PANE");
}

ZuntaSandbox::ZuntaSandbox() {
  for (const auto& folder : {home(), configDir(), stateDir(), claudeDir(), tmuxDir()})
    fs::create_directories(folder);
}

ZuntaSandbox::~ZuntaSandbox() {
  std::error_code error;
  // An empty folder means no server ever made a socket here, so there is nothing to stop. A folder
  // that cannot be read ends it as well.
  if (fs::is_empty(tmuxDir(), error) || error) return;
  try {
    tmux({"kill-server"});
  } catch (const std::exception&) {
  }
}

// Both steps are needed: the name leaves the values set earlier, and overrides() and removed()
// then see it as unset.
void ZuntaSandbox::unset(const std::string& name) {
  extra_.erase(name);
  extraUnset_.push_back(name);
}

Environment ZuntaSandbox::overrides() const {
  Environment env{
      {"HOME", home().string()},
      {"ZUNTA_CONFIG_DIR", configDir().string()},
      {"ZUNTA_STATE_DIR", stateDir().string()},
      {"CLAUDE_CONFIG_DIR", claudeDir().string()},
      {"TMUX_TMPDIR", tmuxDir().string()},
      {"ZUNTA_CLI", ZUNTA_BINARY},
      {"TZ", "UTC"},
      {"LC_ALL", "C.UTF-8"},
      {"LANG", "C.UTF-8"},
  };
  // Unset names drop the defaults first; values set for the sandbox come last and win.
  for (const auto& name : extraUnset_) env.erase(name);
  for (const auto& [name, value] : extra_) env[name] = value;
  return env;
}

std::vector<std::string> ZuntaSandbox::removed() const {
  std::vector<std::string> names{"TMUX", "TMUX_PANE", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                                 "WAYLAND_DISPLAY"};
  // These names are taken from the running environment, because no fixed list could hold them.
  // ZUNTA_STATE_DIR can be both here and in overrides(), so the sandbox needs the removal to
  // happen before the new values are set.
  for (const auto& [name, value] : foundation::processEnvironment()) {
    if (name.rfind("XDG_", 0) == 0 || name.rfind("ZUNTA_", 0) == 0) names.push_back(name);
  }
  names.insert(names.end(), extraUnset_.begin(), extraUnset_.end());
  return names;
}

foundation::Shell::Options ZuntaSandbox::shellOptions(const RunOptions& options) const {
  foundation::Shell::Options shell;
  shell.cwd = options.cwd ? *options.cwd : home().string();
  shell.input = options.input;
  shell.unset = removed();
  shell.unset.insert(shell.unset.end(), options.unset.begin(), options.unset.end());
  shell.env = overrides();
  // A name unset for this run must also leave the values, or it would be set again. Values given
  // for the run are applied last, so they win even over its own unset list.
  for (const auto& name : options.unset) shell.env.erase(name);
  for (const auto& [name, value] : options.env) shell.env[name] = value;
  return shell;
}

foundation::Shell::Result ZuntaSandbox::run(const std::vector<std::string>& args,
                                            const RunOptions& options) const {
  return foundation::Shell::run(zunta::testing::host(), ZUNTA_BINARY, args, shellOptions(options));
}

foundation::Shell::Result ZuntaSandbox::runInMountNamespace(const std::string& script,
                                                            const std::vector<std::string>& scriptArgs,
                                                            const std::vector<std::string>& args,
                                                            const RunOptions& options) const {
  // The second "sh" becomes $0. With script arguments {"/a"} and program arguments {"list"}, $1 is
  // /a, $2 the program and $3 list, so the script has to start the program itself, usually by
  // shifting its own arguments away first.
  std::vector<std::string> argv{"-m", "/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), scriptArgs.begin(), scriptArgs.end());
  argv.push_back(ZUNTA_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return foundation::Shell::run(zunta::testing::host(), "/usr/bin/unshare", argv, shellOptions(options));
}

foundation::Shell::Result ZuntaSandbox::tmux(const std::vector<std::string>& args,
                                             const std::string& socket) const {
  std::vector<std::string> full{"-L", socket};
  full.insert(full.end(), args.begin(), args.end());
  foundation::Shell::Options options;
  options.env = {{"TMUX_TMPDIR", tmuxDir().string()}};
  options.unset = TmuxServer::removed();
  return foundation::Shell::run(zunta::testing::host(), tmuxExecutable(), full, options);
}

bool ZuntaSandbox::hasTmuxSession(const std::string& name) const {
  // The "=" asks for an exact name. Without it tmux also accepts a prefix, and "zunta_1" would
  // match "zunta_12".
  return tmux({"has-session", "-t", "=" + name}).ok();
}

std::string gitExecutable() {
  static const std::string git = zunta::testing::host().tools().locate("git").value_or("/usr/bin/git");
  return git;
}

// With the prompt off, git fails where it would otherwise wait for a password and hang the test.
Environment gitEnvironment() {
  return {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_TERMINAL_PROMPT", "0"}};
}

GitRepository::GitRepository(fs::path folder) : path_(std::move(folder)) {
  fs::create_directories(path_);
  git({"init", "-q", "-b", "main"});
  // The first commit gives "main" something to point at; branches and worktrees need a commit to
  // start from.
  commit("README.md", "# test\n", "first");
}

foundation::Shell::Result GitRepository::git(const std::vector<std::string>& args, bool mayFail) const {
  // The author is given on the command line because the user's git settings are not read. Signing
  // is off, so no key is needed.
  std::vector<std::string> full{"-c", "user.name=Zunta Test", "-c", "user.email=test@example.invalid",
                                "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main"};
  full.insert(full.end(), args.begin(), args.end());
  foundation::Shell::Options options;
  options.cwd = path_.string();
  options.env = gitEnvironment();
  auto result = foundation::Shell::run(zunta::testing::host(), gitExecutable(), full, options);
  // A failure is recorded on the running test but does not stop it; callers that expect one pass
  // mayFail and look at the result.
  if (!mayFail && !result.ok()) {
    ADD_FAILURE() << foundation::Shell::commandLine("git", args) << " failed (" << result.status
                  << "): " << result.err << result.out;
  }
  return result;
}

void GitRepository::commit(const std::string& relative, const std::string& contents,
                           const std::string& message) {
  writeText(path_ / relative, contents);
  // After "--" a name that starts with a dash is still taken as a path.
  git({"add", "--", relative});
  git({"commit", "-q", "-m", message});
}

TmuxServer::TmuxServer() = default;

TmuxServer::~TmuxServer() {
  try {
    tmux({"kill-server"});
  } catch (const std::exception&) {
  }
}

foundation::Shell::Result TmuxServer::tmux(const std::vector<std::string>& args,
                                           const std::string& socket) const {
  std::vector<std::string> full{"-L", socket};
  full.insert(full.end(), args.begin(), args.end());
  foundation::Shell::Options options;
  options.env = environment();
  options.unset = removed();
  return foundation::Shell::run(zunta::testing::host(), tmuxExecutable(), full, options);
}

std::string ZuntaSandbox::sql(const std::string& statement, const std::vector<std::string>& params) const {
  return sqlOn(stateDir() / "zunta.sqlite", statement, params);
}

// Runs one statement and returns the first column of its first row as text. No row and NULL both
// give empty text. Parameters are bound as text, so a comparison that has no column to convert
// them, such as 1 = ?, is false for "1".
std::string sqlOn(const fs::path& database, const std::string& statement,
                  const std::vector<std::string>& params) {
  sqlite3* db = nullptr;
  std::string value;
  EXPECT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  // The program may hold a lock, so this waits up to 5 seconds for it.
  sqlite3_busy_timeout(db, 5000);
  // Closed as the program's own connections close: the last one out leaves the log where it is, so a
  // test's query never removes the log file under the program.
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  // A failed EXPECT does not end the function, so stmt can be null here and below. SQLite counts
  // parameters from 1.
  for (size_t i = 0; stmt && i < params.size(); ++i)
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
  int rc = stmt ? sqlite3_step(stmt) : SQLITE_ERROR;
  EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sqlite3_errmsg(db);
  if (rc == SQLITE_ROW && sqlite3_column_text(stmt, 0))
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  // sqlite3_close refuses a connection that still has an open statement, so this comes first.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

// Tries it for real, since the right to make a mount namespace depends on the user and the system.
bool mountNamespaces() {
  return foundation::Shell::run(zunta::testing::host(), "/usr/bin/unshare", {"-m", "true"}).ok();
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  // Only the sleeps count towards the limit, not the time the condition takes. With a limit of 100
  // ms and a step of 30 it checks after 0, 30, 60 and 90 ms of sleep, and a last time after 120.
  // The step must be above zero.
  for (std::chrono::milliseconds slept{0}; slept < limit; slept += step) {
    if (condition()) return true;
    std::this_thread::sleep_for(step);
  }
  return condition();
}

bool processGone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  // A process that has ended but was not yet collected by its parent still answers signal 0, so
  // its state is read too. The name in parentheses may itself hold a ")", so the last one is
  // searched: in "12 (a) b) Z 1" the state is two places after it.
  std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

std::optional<std::string> testKeyringBus() {
  const char* enabled = std::getenv("ZUNTA_TEST_KEYRING");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // A bus alone is not enough: the keyring tests must be asked for with the value "1", so a normal
  // run leaves the user's keyring alone.
  if (!enabled || std::string(enabled) != "1" || !bus) return std::nullopt;
  return std::string(bus);
}

bool inAnyCommandLine(const std::string& text) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    // Only folders named with digits are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // Arguments are separated by zero bytes here, so text that spans two arguments is not found.
    // The test's own command line is searched too.
    if (readText(entry.path() / "cmdline").find(text) != std::string::npos) return true;
  }
  return false;
}

std::string fakeAgent() {
  return std::string(ZUNTA_TESTS_DIR) + "/fake-agent/fake-agent";
}

std::string fakeProxy() {
  return std::string(ZUNTA_TESTS_DIR) + "/fake-agent/fake-proxy";
}

std::string tomlEscaped(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Quotes twice: first as one word for a shell, then for a TOML string. A single quote closes the
// word, adds a quoted quote and opens it again, so /a'b becomes '/a'"'"'b', and the TOML step then
// puts a backslash before each double quote.
std::string cmdOf(const std::string& program) {
  std::string quoted = "'";
  for (char c : program) quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return tomlEscaped(quoted + "'");
}

fs::path writePaneStandIn(const fs::path& file) {
  // With exec the sleep keeps the shell's process id, so ending that process leaves no child
  // behind.
  writeText(file, "#!/bin/sh\nexec sleep 600\n", true);
  return file;
}

fs::path writePaneRecorder(const fs::path& file, const fs::path& pane) {
  // The script's second argument names the files: called with "--id s1" it writes its arguments to
  // s1.args, one per line, then what is typed to s1.typed. Raw mode passes each key on at once,
  // without waiting for a line end. The folder stands in double quotes in the script, so its path
  // must not hold a double quote, a dollar sign or a backquote.
  writeText(file,
            "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + pane.string() +
                "/$2.args\"\nstty raw -echo\nexec cat > \"" + pane.string() + "/$2.typed\"\n",
            true);
  return file;
}

foundation::Git gitDriver() {
  return foundation::Git(gitExecutable(), host());
}

foundation::Tmux tmuxDriver(const std::string& server) {
  return foundation::Tmux(tmuxExecutable(), server, host());
}

}  // namespace zunta::testing
