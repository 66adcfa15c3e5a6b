#include "support/support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/executable_locator.h"

namespace zunta::testing {

TempFolder::TempFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zunta test 'XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
  // Resolved, so paths the code under test reports (git, realpath) compare equal.
  path_ = fs::canonical(pattern);
}

TempFolder::~TempFolder() {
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

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

void writeText(const fs::path& file, const std::string& contents, bool executable) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + file.string());
  }
  if (executable) ::chmod(file.c_str(), 0755);
}

ScopedEnv::~ScopedEnv() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    if (it->second) {
      ::setenv(it->first.c_str(), it->second->c_str(), 1);
    } else {
      ::unsetenv(it->first.c_str());
    }
  }
}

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

ZuntaSandbox::ZuntaSandbox() {
  for (const auto& folder : {home(), configDir(), stateDir(), claudeDir(), tmuxDir()})
    fs::create_directories(folder);
}

ZuntaSandbox::~ZuntaSandbox() {
  std::error_code error;
  if (fs::is_empty(tmuxDir(), error) || error) return;
  auto tmux = foundation::ExecutableLocator::shared().locate("tmux");
  if (!tmux) return;
  foundation::Shell::Options options;
  options.env = {{"TMUX_TMPDIR", tmuxDir().string()}};
  options.unset = {"TMUX", "TMUX_PANE"};
  try {
    foundation::Shell::run(*tmux, {"-L", "zunta", "kill-server"}, options);
  } catch (const std::exception&) {
  }
}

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
  for (const auto& name : extraUnset_) env.erase(name);
  for (const auto& [name, value] : extra_) env[name] = value;
  return env;
}

std::vector<std::string> ZuntaSandbox::removed() const {
  std::vector<std::string> names{"TMUX", "TMUX_PANE", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                                 "WAYLAND_DISPLAY"};
  for (const auto& [name, value] : foundation::processEnvironment()) {
    if (name.rfind("XDG_", 0) == 0 || name.rfind("ZUNTA_", 0) == 0) names.push_back(name);
  }
  names.insert(names.end(), extraUnset_.begin(), extraUnset_.end());
  return names;
}

foundation::Shell::Result ZuntaSandbox::run(const std::vector<std::string>& args,
                                            const RunOptions& options) const {
  foundation::Shell::Options shell;
  shell.cwd = options.cwd ? *options.cwd : home().string();
  shell.input = options.input;
  shell.unset = removed();
  shell.unset.insert(shell.unset.end(), options.unset.begin(), options.unset.end());
  shell.env = overrides();
  for (const auto& name : options.unset) shell.env.erase(name);
  for (const auto& [name, value] : options.env) shell.env[name] = value;
  return foundation::Shell::run(ZUNTA_BINARY, args, shell);
}

std::string gitExecutable() {
  static const std::string git =
      foundation::ExecutableLocator::shared().locate("git").value_or("/usr/bin/git");
  return git;
}

Environment gitEnvironment() {
  return {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_TERMINAL_PROMPT", "0"}};
}

GitRepository::GitRepository(fs::path folder) : path_(std::move(folder)) {
  fs::create_directories(path_);
  git({"init", "-q", "-b", "main"});
  commit("README.md", "# test\n", "first");
}

foundation::Shell::Result GitRepository::git(const std::vector<std::string>& args, bool mayFail) const {
  std::vector<std::string> full{"-c", "user.name=Zunta Test", "-c", "user.email=test@example.invalid",
                                "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main"};
  full.insert(full.end(), args.begin(), args.end());
  foundation::Shell::Options options;
  options.cwd = path_.string();
  options.env = gitEnvironment();
  auto result = foundation::Shell::run(gitExecutable(), full, options);
  if (!mayFail && !result.ok()) {
    ADD_FAILURE() << foundation::Shell::commandLine("git", args) << " failed (" << result.status
                  << "): " << result.err << result.out;
  }
  return result;
}

void GitRepository::commit(const std::string& relative, const std::string& contents,
                           const std::string& message) {
  writeText(path_ / relative, contents);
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
  static const std::string executable =
      foundation::ExecutableLocator::shared().locate("tmux").value_or("/usr/bin/tmux");
  std::vector<std::string> full{"-L", socket};
  full.insert(full.end(), args.begin(), args.end());
  foundation::Shell::Options options;
  options.env = environment();
  options.unset = removed();
  return foundation::Shell::run(executable, full, options);
}

std::string ZuntaSandbox::sql(const std::string& statement, const std::vector<std::string>& params) const {
  sqlite3* db = nullptr;
  std::string value;
  EXPECT_EQ(sqlite3_open((stateDir() / "zunta.sqlite").c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, statement.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  for (size_t i = 0; stmt && i < params.size(); ++i)
    sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1, SQLITE_TRANSIENT);
  int rc = stmt ? sqlite3_step(stmt) : SQLITE_ERROR;
  EXPECT_TRUE(rc == SQLITE_ROW || rc == SQLITE_DONE) << sqlite3_errmsg(db);
  if (rc == SQLITE_ROW && sqlite3_column_text(stmt, 0))
    value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

}  // namespace zunta::testing
