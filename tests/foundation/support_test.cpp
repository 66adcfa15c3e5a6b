// The shared test harness itself: isolation is what every other test relies on.
#include "support/support.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <toml++/toml.h>

#include <cerrno>
#include <set>

#include "foundation/text.h"

namespace zunta::testing {
namespace {

TEST(TestSupport, TempFolderPathHoldsABlankAndAQuoteAndIsRemoved) {
  // Declared outside the block because the path has to be checked after the folder's destructor
  // has run.
  fs::path kept;
  {
    TempFolder folder;
    kept = folder.path();
    // A blank and a quote in the path make a shell command that forgets to quote it break in the
    // tests.
    EXPECT_NE(kept.string().find(' '), std::string::npos);
    EXPECT_NE(kept.string().find('\''), std::string::npos);
    EXPECT_EQ(readText(folder.write("a/b.txt", "x")), "x");
    TempFolder other;
    EXPECT_NE(other.path(), kept);
  }
  EXPECT_FALSE(fs::exists(kept));
}

// tests/with_keyring.sh: the keyring serves before the command runs, and once the wrapper is back neither
// the keyring (not even as a process waiting to be reaped) nor its folder is left.
TEST(TestSupport, KeyringWrapperEndsItsKeyringAndFolder) {
  for (const char* tool :
       {"/usr/bin/gnome-keyring-daemon", "/usr/bin/dbus-run-session", "/usr/bin/dbus-send"})
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not installed";
  // Prints two lines: the process number of whoever owns the secrets name on the bus, then HOME as
  // the wrapped command sees it. The checks below read them by position.
  const std::string keyringAndHome =
      "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
      "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | "
      "awk '/uint32/ {print $2}'; echo \"$HOME\"";
  for (int run = 0; run < 3; ++run) {
    auto result =
        foundation::Shell::run(zunta::testing::host(), std::string(ZUNTA_TESTS_DIR) + "/with_keyring.sh",
                               {"/bin/sh", "-c", keyringAndHome});
    // These two are ASSERT rather than EXPECT because std::stoi throws on text that is no number,
    // and lines[1] needs a second line.
    ASSERT_EQ(result.status, 0) << result.err;
    const auto lines = foundation::splitLines(result.out);
    ASSERT_EQ(lines.size(), 2u) << result.out << result.err;
    errno = 0;
    // Signal 0 delivers nothing and only asks whether the process exists. One that has ended but
    // was not reaped still exists, so ESRCH proves it was reaped too; EPERM would mean that it is
    // still there.
    EXPECT_EQ(::kill(std::stoi(lines[0]), 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // HOME lies inside the wrapper's folder, so its parent is the one that must be gone.
    EXPECT_FALSE(fs::exists(fs::path(lines[1]).parent_path())) << lines[1];
  }
}

TEST(TestSupport, ScopedEnvRestores) {
  ::setenv("ZUNTA_SUPPORT_TEST", "before", 1);
  {
    ScopedEnv env;
    // The block's end is what puts "before" back, so the value is read once inside the block and
    // once after it.
    env.set("ZUNTA_SUPPORT_TEST", "during").unset("ZUNTA_SUPPORT_TEST_OTHER");
    EXPECT_STREQ(std::getenv("ZUNTA_SUPPORT_TEST"), "during");
  }
  EXPECT_STREQ(std::getenv("ZUNTA_SUPPORT_TEST"), "before");
  ::unsetenv("ZUNTA_SUPPORT_TEST");
}

TEST(TestSupport, SandboxEnvironmentIsIsolated) {
  ScopedEnv env;
  // Set before the sandbox is built, as if the tests were started from inside a tmux pane of a
  // zunta session. These values must not leak into the programs under test.
  env.set("TMUX", "/tmp/tmux-1/default,1,0")
      .set("ZUNTA_SESSION_ID", "x")
      .set("XDG_CONFIG_HOME", "/elsewhere");
  ZuntaSandbox sandbox;
  auto overrides = sandbox.overrides();
  EXPECT_EQ(overrides.at("HOME"), sandbox.home().string());
  EXPECT_EQ(overrides.at("ZUNTA_CONFIG_DIR"), sandbox.configDir().string());
  EXPECT_EQ(overrides.at("ZUNTA_STATE_DIR"), sandbox.stateDir().string());
  EXPECT_EQ(overrides.at("CLAUDE_CONFIG_DIR"), sandbox.claudeDir().string());
  EXPECT_EQ(overrides.at("TMUX_TMPDIR"), sandbox.tmuxDir().string());
  EXPECT_EQ(overrides.at("ZUNTA_CLI"), ZUNTA_BINARY);
  EXPECT_EQ(overrides.at("TZ"), "UTC");
  // Overriding is not enough for these names: they have to be absent from the child's environment,
  // so they are listed apart from the overrides.
  auto removed = sandbox.removed();
  std::set<std::string> names(removed.begin(), removed.end());
  for (auto name : {"TMUX", "TMUX_PANE", "ZUNTA_SESSION_ID", "XDG_CONFIG_HOME"})
    EXPECT_EQ(names.count(name), 1U) << name;
  sandbox.set("ZUNTA_TEAM_ID", "t");
  // Asks again because the earlier variable is a copy taken before the set.
  EXPECT_EQ(sandbox.overrides().at("ZUNTA_TEAM_ID"), "t");
}

TEST(TestSupport, GitRepositoryHasOneCommitOnMain) {
  TempFolder folder;
  GitRepository repo(folder / "repo");
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}).trimmed(), "1");
  EXPECT_EQ(repo.git({"branch", "--show-current"}).trimmed(), "main");
  repo.commit("src/a.txt", "a\n", "second");
  EXPECT_EQ(repo.git({"rev-list", "--count", "HEAD"}).trimmed(), "2");
  EXPECT_EQ(repo.git({"log", "-1", "--format=%an"}).trimmed(), "Zunta Test");
  // With true as the second argument the failed command comes back as a result that can be
  // inspected.
  EXPECT_FALSE(repo.git({"rev-parse", "--verify", "nope"}, true).ok());
}

TEST(TestSupport, TmuxServerIsPrivateAndStoppedAtTheEnd) {
  fs::path socketFolder;
  {
    TmuxServer server;
    // Copied now, since the server and its accessor are gone when the folder is checked after the
    // block.
    socketFolder = server.tmpdir();
    // The sleep keeps the session alive: tmux closes a session when its command ends, and by
    // default exits with its last session.
    auto created = server.tmux({"new-session", "-d", "-s", "probe", "sleep 30"});
    ASSERT_TRUE(created.ok()) << created.err;
    EXPECT_EQ(server.tmux({"list-sessions", "-F", "#{session_name}"}).trimmed(), "probe");
    EXPECT_FALSE(fs::is_empty(server.tmpdir()));
  }
  EXPECT_FALSE(fs::exists(socketFolder));
}

// Steps reach the stand-in agent inside a catalog entry: whatever they hold reads back whole.
TEST(TestSupport, TomlEscapedTextReadsBackWhole) {
  // Holds a real line feed and also a backslash followed by "n", which must stay two characters.
  // The quotes would end the TOML string early, and TOML does not allow the raw control characters
  // in it.
  const std::string text = "banner\nsummary # Resumo\\nnpm test\n\"aspas\" \\ \t\x01\x1f\x7f ação ✓";
  auto table = toml::parse("steps = \"" + tomlEscaped(text) + "\"\n");
  EXPECT_EQ(table["steps"].value_or(std::string()), text);
}

}  // namespace
}  // namespace zunta::testing
