/*
 * Checks how tools are found, asked for their version and run with a time limit, along with the
 * choice of a UTF-8 locale and a locked value shared by threads. The search joins PATH, the login
 * shell's path and a list of fixed folders; the shell is asked at most once, when a lookup needs
 * it. Small scripts in temporary folders play the shell and the tools, so most results do not
 * depend on the machine. The run tests use real child processes and measure elapsed time to check
 * that time limits hold.
 */
#include "foundation/executable_locator.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "foundation/platform.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {
using namespace std::chrono_literals;
using testing::TempFolder;
using testing::writeText;

// A locator over a made-up environment whose "login shell" is a script printing `loginPath`; each
// of its runs adds a line to `runs`. The shell runs in that environment, whose PATH holds no `cat`.
struct LocatorFixture {
  // Must stay the first member: the initialisers below use it, and members are initialised in
  // declaration order.
  TempFolder folder;
  std::string home = folder.mkdir("home").string();
  std::string shell = (folder / "login-shell").string();
  std::filesystem::path runs = folder / "runs";

  explicit LocatorFixture(const std::string& loginPath) {
    writeText(folder / "login-path", loginPath);
    writeText(shell,
              "#!/bin/sh\n[ \"$1\" = -l ] && [ \"$2\" = -c ] || exit 9\necho run >> \"${0%/*}/runs\"\n"
              "/bin/cat \"${0%/*}/login-path\"\n",
              true);
  }
  // Each run appends "run" and a line end, 4 bytes, so the size divided by 4 is the number of
  // runs. No file means the shell was never started.
  int loginShellRuns() const {
    return std::filesystem::exists(runs) ? int(testing::readText(runs).size() / 4) : 0;
  }
  ExecutableLocator locator(const std::string& path) const {
    return ExecutableLocator({{"HOME", home}, {"PATH", path}, {"SHELL", shell}});
  }
};

// Empty entries and repeats are dropped and the first occurrence keeps its place. PATH gives
// /usr/bin and /opt/x, the login shell adds only /usr/local/bin, and the fixed folders not yet
// listed follow.
TEST(ExecutableLocator, SearchPathIsPathThenLoginShellThenFixedFolders) {
  LocatorFixture fixture("/opt/x:/usr/local/bin");
  auto locator = fixture.locator("/usr/bin::/usr/bin:/opt/x");
  std::vector<std::string> expected{"/usr/bin", "/opt/x", "/usr/local/bin"};
  for (const auto& dir : platform::fixedToolFolders(fixture.home)) {
    if (std::find(expected.begin(), expected.end(), dir) == expected.end()) expected.push_back(dir);
  }
  EXPECT_EQ(locator.searchDirectories(), expected);
  // The three leading entries joined by colons are exactly 30 characters long.
  EXPECT_EQ(locator.pathValue().substr(0, 30), "/usr/bin:/opt/x:/usr/local/bin");
  // Entries are texts: a trailing slash makes another entry.
  auto other = fixture.locator("/usr/bin/:/usr/bin");
  EXPECT_EQ(other.searchDirectories()[0], "/usr/bin/");
  EXPECT_EQ(other.searchDirectories()[1], "/usr/bin");
}

TEST(ExecutableLocator, TheLoginShellIsAskedOnceAndOnlyForWhatPathLacks) {
  TempFolder tools;
  auto own = tools.mkdir("own");
  auto login = tools.mkdir("login");
  writeText(own / "mine", "#!/bin/sh\n", true);
  writeText(login / "mine", "#!/bin/sh\n", true);
  writeText(login / "extra", "#!/bin/sh\n", true);
  LocatorFixture fixture(login.string());
  auto locator = fixture.locator(own.string());

  // Found through PATH, so the shell is not started; the known path checked next therefore lacks
  // the login folder.
  EXPECT_EQ(locator.locate("mine"), (own / "mine").string());
  EXPECT_EQ(locator.knownPathValue().find(login.string()), std::string::npos);
  EXPECT_EQ(locator.knownPathValue().rfind(own.string() + ":", 0), 0u);
  EXPECT_EQ(fixture.loginShellRuns(), 0);

  // The first lookup that PATH cannot answer starts the shell. Its answer is kept, so the failed
  // lookup that follows does not start it again.
  EXPECT_EQ(locator.locate("extra"), (login / "extra").string());
  EXPECT_EQ(locator.locate("no-such-tool-anywhere"), std::nullopt);
  EXPECT_EQ(locator.locate("mine"), (own / "mine").string());  // PATH still wins
  EXPECT_EQ(fixture.loginShellRuns(), 1);
  EXPECT_EQ(locator.knownPathValue(), locator.pathValue());  // now the whole search path
}

TEST(ExecutableLocator, FixedFoldersFollowTheHome) {
  auto folders = platform::fixedToolFolders("/h");
  ASSERT_EQ(folders.size(), 10U);
  EXPECT_EQ(folders.front(), "/h/.local/bin");
  EXPECT_EQ(folders[1], "/home/linuxbrew/.linuxbrew/bin");
  EXPECT_EQ(folders[7], "/h/.npm-global/bin");
  EXPECT_EQ(folders.back(), "/bin");
}

// The first folder holds a plain file and a folder with the tools' names, so both lookups must go
// on to the second one. The login path is empty and adds nothing.
TEST(ExecutableLocator, LocateAlongThePath) {
  LocatorFixture fixture("");
  auto first = fixture.folder.mkdir("first");
  auto second = fixture.folder.mkdir("second");
  writeText(first / "tool", "plain file\n");
  writeText(second / "tool", "#!/bin/sh\n", true);
  fixture.folder.mkdir("first/dir-tool");
  writeText(second / "dir-tool", "#!/bin/sh\n", true);
  writeText(fixture.home + "/bin/mine", "#!/bin/sh\n", true);
  writeText(second / "~odd", "#!/bin/sh\n", true);
  auto locator = fixture.locator(first.string() + ":" + second.string());

  EXPECT_EQ(locator.locate("tool"), (second / "tool").string());          // not executable: skipped
  EXPECT_EQ(locator.locate("dir-tool"), (second / "dir-tool").string());  // folders are no tools
  EXPECT_EQ(locator.locate("~/bin/mine"), fixture.home + "/bin/mine");
  EXPECT_EQ(locator.locate("~odd"), (second / "~odd").string());  // no slash: a plain name
  EXPECT_EQ(locator.locate("no-such-tool-anywhere"), std::nullopt);
  // An absolute path is checked as it stands, never searched.
  EXPECT_EQ(locator.locate((first / "tool").string()), std::nullopt);
  EXPECT_EQ(locator.locate((second / "tool").string()), (second / "tool").string());
}

TEST(ExecutableLocator, LoginShellThatFailsContributesNothing) {
  TempFolder folder;
  auto shell = folder.write("shell", "#!/bin/sh\nexit 1\n");
  // A shell that cannot be started gives an empty text. One that starts gives whatever it printed,
  // including stderr and the final line end, whatever its exit status.
  EXPECT_EQ(ExecutableLocator::loginShellPath(shell.string(), processEnvironment()),
            "");  // not even executable
  writeText(shell, "#!/bin/sh\necho 'oops' >&2; exit 1\n", true);
  EXPECT_EQ(ExecutableLocator::loginShellPath(shell.string(), processEnvironment()),
            "oops\n");  // printed text is kept as it is
}

TEST(ExecutableLocator, VersionPicksTheFirstTellingLine) {
  TempFolder folder;
  struct Case {
    std::string script;
    std::optional<std::string> version;
  };
  // Both streams are searched for the first line that is neither blank nor a warning, in any
  // letter case. Colour codes and surrounding blanks are removed, and NO_COLOR=1 is set for the
  // tool. The byte \377 can never occur in UTF-8, so that output gives no version.
  const Case cases[] = {
      {"echo '(node:123) ExperimentalWarning: x'; echo 1.2.3", "1.2.3"},
      {"echo 'Some WarNing here' >&2; echo '  2.0.1  '", "2.0.1"},
      {"printf '\\033[1;32m2.0.1\\033[0m\\n'", "2.0.1"},
      {"printf '\\n\\n  \\t\\n3.1\\r\\n'", "3.1"},
      {"echo \"$NO_COLOR\"", "1"},
      {"true", std::nullopt},
      {"echo warning only", std::nullopt},
      {"printf '\\377\\n'", std::nullopt},
  };
  ExecutableLocator locator(
      {{"HOME", folder.path().string()}, {"PATH", "/usr/bin:/bin"}, {"SHELL", "/bin/false"}});
  for (const auto& c : cases) {
    auto tool = folder.write("tool", "#!/bin/sh\n" + c.script + "\n");
    ::chmod(tool.c_str(), 0755);
    EXPECT_EQ(locator.version(tool.string(), {"--version"}, 5s), c.version) << c.script;
  }
  EXPECT_EQ(locator.version("/bin/echo", {}, 5s), std::nullopt);  // no arguments: nothing is run
}

// A finder over an environment of nothing, for runs that need none.
const ExecutableLocator bare{Environment{}};

TEST(ExecutableLocatorRun, MergesStreamsAndEnvironment) {
  // The output follows the order of writing across both streams: a, then b from stderr, then the
  // value of ZUNTA_RUN_C.
  const std::vector<std::string> script{"-c",
                                        "printf a; printf \"$ZUNTA_RUN_B\" >&2; printf \"$ZUNTA_RUN_C\""};
  const ExecutableLocator finder({{"ZUNTA_RUN_B", "b"}, {"ZUNTA_RUN_C", "herdado"}});
  // Without entries the child has the finder's whole environment; entries win over it.
  EXPECT_EQ(finder.run("/bin/sh", script, 5s), "abherdado");
  EXPECT_EQ(finder.run("/bin/sh", script, 5s, {{"ZUNTA_RUN_C", "c"}}), "abc");
  // A program that cannot be started gives nullopt, while one that runs and prints nothing gives
  // an empty text.
  EXPECT_EQ(finder.run("/no/such/tool", {}, 5s), std::nullopt);
  EXPECT_EQ(finder.run("/bin/sh", {"-c", "cat"}, 5s), "");  // stdin is /dev/null
}

TEST(ExecutableLocatorRun, AFinderOverTheProcessEnvironmentPassesItOn) {
  // Has to come before processEnvironment() is called, or the finder would be built without the
  // variable.
  testing::ScopedEnv env("ZUNTA_RUN_TEST", std::string("do processo"));
  const ExecutableLocator finder(processEnvironment());  // as a process's host makes its own
  EXPECT_EQ(finder.run("/bin/sh", {"-c", "printf %s \"$ZUNTA_RUN_TEST\""}, 5s), "do processo");
}

TEST(ExecutableLocatorRun, TimeOutTerminatesAndReaps) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(bare.run("/bin/sleep", {"30"}, 200ms), std::nullopt);
  // Well below the 30 seconds of the sleep, and too short for the grace period: the terminate
  // signal alone must be enough here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// The shell ignores TERM and loops, so only a kill can end it. The argument after the script
// becomes $0, the file that receives the shell's own pid.
TEST(ExecutableLocatorRun, ChildIgnoringTerminateIsKilledAfterAGrace) {
  TempFolder folder;
  auto pidFile = folder / "pid";
  const auto start = std::chrono::steady_clock::now();
  auto output = bare.run(
      "/bin/sh", {"-c", "trap '' TERM; echo $$ > \"$0\"; while :; do sleep 0.05; done", pidFile.string()},
      200ms);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(output, std::nullopt);
  // The 200 ms limit plus at least 900 ms of grace before the kill.
  EXPECT_GE(elapsed, 1100ms);
  EXPECT_LT(elapsed, 3s);
  pid_t pid = std::stoi(testing::readText(pidFile));
  // Signal 0 delivers nothing and only asks whether the process exists.
  EXPECT_NE(::kill(pid, 0), 0) << "still running";  // killed and reaped: no zombie either
}

// The background sleep inherits the output pipe and keeps it open for 20 seconds. Waiting for the
// end of the pipe would block that long, so the call must return soon after its direct child
// exits, with the text read so far.
TEST(ExecutableLocatorRun, GrandchildHoldingThePipeDoesNotHangTheCall) {
  const auto start = std::chrono::steady_clock::now();
  auto output = bare.run("/bin/sh", {"-c", "printf early; sleep 20 & exit 0"}, 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  EXPECT_EQ(output, "early");
}

// A LANG that is already UTF-8 is taken without asking whether it exists. Otherwise the locale
// name is cut at the @ and gets ".UTF-8": "en_US@rg=brzzzz" becomes "en_US.UTF-8". Empty pieces
// are passed over, so "@x@de_DE" gives "x.UTF-8".
TEST(UTF8Locale, ChoosesAUtf8Lang) {
  auto existsOnly = [](std::string name) { return [name](const std::string& c) { return c == name; }; };
  EXPECT_EQ(UTF8Locale::lang({{"LANG", "pt_BR.utf8"}}, "en_US", existsOnly("x")), "pt_BR.utf8");
  EXPECT_EQ(UTF8Locale::lang({{"LANG", "C"}}, "pt_BR", existsOnly("pt_BR.UTF-8")), "pt_BR.UTF-8");
  EXPECT_EQ(UTF8Locale::lang({}, "en_US@rg=brzzzz", existsOnly("en_US.UTF-8")), "en_US.UTF-8");
  EXPECT_EQ(UTF8Locale::lang({}, "@x@de_DE", existsOnly("x.UTF-8")), "x.UTF-8");
  // Records the candidate for an empty locale name; it is still asked about, and its refusal leads
  // to the platform's fallback.
  std::string asked;
  EXPECT_EQ(UTF8Locale::lang({}, "",
                             [&](const std::string& c) {
                               asked = c;
                               return false;
                             }),
            platform::fallbackUTF8Locale());
  EXPECT_EQ(asked, ".UTF-8");
  EXPECT_TRUE(UTF8Locale::defaultExists("C.UTF-8"));
  EXPECT_FALSE(UTF8Locale::defaultExists("xx_NOPE.UTF-8"));
}

TEST(UTF8Locale, IsUtf8IgnoresCase) {
  EXPECT_TRUE(UTF8Locale::isUTF8("en_US.utf8"));
  EXPECT_TRUE(UTF8Locale::isUTF8("pt_BR.UTF-8"));
  EXPECT_FALSE(UTF8Locale::isUTF8("C"));
  EXPECT_FALSE(UTF8Locale::isUTF8(""));
}

// Unguarded push_back calls from several threads could lose elements or corrupt the vector. With 8
// threads adding 1000 each, exactly 8000 must be there after the joins.
TEST(LockedBox, MutateIsAtomicAcrossThreads) {
  LockedBox<std::vector<int>> box({});
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&box, t] {
      for (int i = 0; i < 1000; ++i) box.mutate([&](std::vector<int>& v) { v.push_back(t); });
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(box.value().size(), 8000U);
}

}  // namespace
}  // namespace zunta::foundation
