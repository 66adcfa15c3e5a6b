/*
 * Runs real child processes to fix what Shell promises about them. run collects both streams and
 * the status, start and finish split that in two so the caller can work meanwhile, and check turns
 * a failing status into an error carrying the command line and output. A program that cannot be
 * started is a LaunchError, distinct from one that ran and failed. Other tests cover what a child
 * inherits and the cases where full or closed pipes could block the caller.
 */
#include "foundation/shell.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>

#include <csignal>

#include "foundation/executable_locator.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {

// The script is one argument to sh -c, so redirections and variables in it are handled by the
// child shell and not by Shell.
Shell::Result sh(const std::string& script, const Shell::Options& options = {}) {
  return Shell::run(zunta::testing::host(), "/bin/sh", {"-c", script}, options);
}

TEST(Shell, SeparatesTheStreamsAndReportsTheStatus) {
  auto result = sh("printf out; printf err >&2; exit 3");
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "out");
  EXPECT_EQ(result.err, "err");
  EXPECT_FALSE(result.ok());

  auto silent = sh("true");
  EXPECT_TRUE(silent.ok());
  EXPECT_EQ(silent.out, "");
  EXPECT_EQ(silent.err, "");
  EXPECT_EQ(silent.trimmed(), "");
}

TEST(Shell, ArgumentsReachTheChildAsTheyAre) {
  // The "sh" after the script becomes $0, and the remaining four are the arguments. printf repeats
  // its format for each one, so the bars show where every argument ends and that none was split or
  // expanded.
  auto result = Shell::run(zunta::testing::host(), "/bin/sh",
                           {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "'\"", ";ls"});
  EXPECT_EQ(result.out, "a b|$HOME|'\"|;ls|");
}

TEST(Shell, SignalledChildReportsTheSignal) {
  // Follows the shell convention of 128 plus the signal number: SIGTERM is 15, giving 143.
  EXPECT_EQ(sh("kill -TERM $$").status, 128 + 15);
}

TEST(Shell, TrimmedDropsWhiteSpaceAndLineEnds) {
  EXPECT_EQ(sh("printf ' \\n\\t value \\n\\n'").trimmed(), "value");
}

TEST(Shell, InvalidUtf8IsReplaced) {
  // Octal 377 is byte 0xFF, which never occurs in UTF-8, and 300 is 0xC0, which is never valid
  // either. Each becomes one U+FFFD, the bytes EF BF BD.
  auto result = sh("printf 'a\\377b'; printf '\\300' >&2");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // last escape.
  EXPECT_EQ(result.out,
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(result.err, "\xEF\xBF\xBD");
}

TEST(Shell, EnvironmentIsMergedAndUnset) {
  testing::ScopedEnv scoped;
  scoped.set("ZUNTA_SHELL_TEST_KEEP", "kept").set("ZUNTA_SHELL_TEST_DROP", "dropped");
  Shell::Options options;
  options.env = {{"ZUNTA_SHELL_TEST_NEW", "new value"}};
  options.unset = {"ZUNTA_SHELL_TEST_DROP"};
  auto result =
      sh("printf '%s,%s,%s' \"$ZUNTA_SHELL_TEST_KEEP\" \"${ZUNTA_SHELL_TEST_DROP-unset}\" "
         "\"$ZUNTA_SHELL_TEST_NEW\"",
         options);
  EXPECT_EQ(result.out, "kept,unset,new value");
}

TEST(Shell, ChildGetsTheSearchPathUnlessGivenOne) {
  // The child's PATH comes from the host's known folders, not from this process, and an explicit
  // entry in the options wins.
  EXPECT_EQ(sh("printf %s \"$PATH\"").out, zunta::testing::host().tools().knownPathValue());
  Shell::Options options;
  options.env = {{"PATH", "/nowhere:/bin"}};
  EXPECT_EQ(sh("printf %s \"$PATH\"", options).out, "/nowhere:/bin");
}

TEST(Shell, WorkingFolder) {
  testing::TempFolder folder;
  Shell::Options options;
  options.cwd = folder.path().string();
  // pwd -P prints the path with links resolved, so this relies on the temp folder's path having
  // none.
  EXPECT_EQ(sh("pwd -P", options).trimmed(), folder.path().string());
}

TEST(Shell, StartFailuresThrowLaunchError) {
  testing::TempFolder folder;
  auto notExecutable = folder.write("plain", "#!/bin/sh\n");
  EXPECT_THROW(Shell::run(zunta::testing::host(), (folder / "missing").string(), {}), LaunchError);
  EXPECT_THROW(Shell::run(zunta::testing::host(), notExecutable.string(), {}), LaunchError);
  Shell::Options options;
  // The program itself exists here; a working folder that cannot be entered is reported the same
  // way.
  options.cwd = (folder / "no such folder").string();
  EXPECT_THROW(Shell::run(zunta::testing::host(), "/bin/true", {}, options), LaunchError);
  EXPECT_THROW(Shell::check(zunta::testing::host(), (folder / "missing").string(), {}), LaunchError);
}

TEST(Shell, WithoutInputStdinIsAtItsEnd) {
  // cat ends at once only because its input is empty; with an inherited terminal it would wait.
  auto result = sh("cat; echo done");
  EXPECT_EQ(result.out, "done\n");
}

TEST(Shell, LargeInputIsEchoedWhileBeingWritten) {
  std::string input;
  // Far more than a Linux pipe holds by default (64 KiB). Writing all the input before reading any
  // output would leave both sides waiting for each other.
  for (int i = 0; i < 40000; ++i) input += "line number " + std::to_string(i) + "\n";  // ~700 KB
  Shell::Options options;
  options.input = input;
  // Echoes to both streams as it reads: nothing may block on a full pipe.
  auto result = Shell::run(zunta::testing::host(), "/usr/bin/tee", {"/dev/stderr"}, options);
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(result.out, input);
  EXPECT_EQ(result.err, input);
}

TEST(Shell, ChildThatStopsReadingInputStillReturns) {
  Shell::Options options;
  // 4 << 20 is 4 MiB. The child exits after reading a little, so the rest of the write meets a
  // closed pipe, which must neither raise an error nor kill this process through SIGPIPE.
  options.input = std::string(4 << 20, 'x');
  auto result = sh("head -c 10 >/dev/null; echo read", options);
  EXPECT_EQ(result.out, "read\n");
  EXPECT_EQ(result.status, 0);
}

TEST(Shell, ChildSeesOnlyItsStandardStreams) {
  // Our pipes are close-on-exec and other inherited descriptors are closed.
  auto result = sh("ls /proc/self/fd");
  EXPECT_EQ(result.out, "0\n1\n2\n3\n") << "3 is ls's own reading of the folder";
}

TEST(Shell, ChildStartsWithDefaultSignalDispositions) {
  // What the caller ignores or blocks is not handed down (standard signals 1-31).
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  // Ignored signals and the blocked mask survive fork and exec, so without a reset the child would
  // start with SIGPIPE ignored and SIGTERM blocked.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto result =
      Shell::run(zunta::testing::host(), "/bin/sh", {"-c", "exec grep -E '^Sig(Ign|Blk)' /proc/self/status"});
  // Restored before the checks so that later tests in this process run with the usual signals.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::signal(SIGPIPE, previous);
  for (const auto& line : splitLines(result.out)) {
    // The value after the tab is a hex mask in which signal n is bit n-1: an inherited SIGPIPE
    // (13) would show as 0x1000 and SIGTERM (15) as 0x4000. 0x7fffffff keeps signals 1 to 31.
    auto mask = std::stoull(line.substr(line.find('\t') + 1), nullptr, 16);
    EXPECT_EQ(mask & 0x7fffffffULL, 0U) << line;
  }
  // Without this an empty output would pass, since the loop would check nothing.
  EXPECT_EQ(splitLines(result.out).size(), 2U);
}

// A child started ahead runs while the caller works; one never finished is still reaped.
TEST(Shell, AStartedChildIsFinishedLater) {
  zunta::testing::TempFolder folder;
  const auto mark = folder / "ran";
  auto started =
      Shell::start(zunta::testing::host(), "/bin/sh",
                   {"-c", "printf out; printf err >&2; touch \"$1\"; exit 3", "sh", mark.string()});
  // The mark appears before finish is called, which shows that the child does not wait for it.
  EXPECT_TRUE(zunta::testing::eventually([&] { return std::filesystem::exists(mark); }));
  auto result = started.finish();
  EXPECT_EQ(result.status, 3);
  EXPECT_EQ(result.out, "out");
  EXPECT_EQ(result.err, "err");

  pid_t child = 0;
  {
    // Goes out of scope without finish, so its destructor has to do the reaping. $$ is the child
    // shell's own process id.
    auto forgotten = Shell::start(zunta::testing::host(), "/bin/sh",
                                  {"-c", "echo $$ > \"$1\"", "sh", (folder / "pid").string()});
    ASSERT_TRUE(
        zunta::testing::eventually([&] { return !zunta::testing::readText(folder / "pid").empty(); }));
    child = std::stoi(zunta::testing::readText(folder / "pid"));
  }
  // A zombie would make waitpid return its id, and a child still running would give 0.
  EXPECT_EQ(::waitpid(child, nullptr, WNOHANG), -1);  // reaped already: not our child any more
  EXPECT_THROW(Shell::start(zunta::testing::host(), folder.path() / "missing", {}), LaunchError);
}

TEST(ShellCheck, AnswersTrimmedOutput) {
  EXPECT_EQ(Shell::check(zunta::testing::host(), "/bin/echo", {" hi "}), "hi");
}

TEST(ShellCheck, FailureCarriesCommandLineAndOutput) {
  try {
    Shell::check(zunta::testing::host(), "/bin/sh", {"-c", "echo out; echo '  err' >&2; exit 1"});
    FAIL() << "no error";
  } catch (const ZuntaError& error) {
    EXPECT_EQ(error.kind(), ZuntaError::Kind::commandFailed);
    // The program appears by file name alone and the arguments are joined by spaces without
    // quoting, so the text is for reading, not for running again.
    EXPECT_EQ(error.argument(), "sh -c echo out; echo '  err' >&2; exit 1");
    // The error stream comes first, and each part is trimmed: "  err" and "out" become "err", a
    // line break and "out".
    EXPECT_EQ(error.output(), "err\nout");
  }
  try {
    Shell::check(zunta::testing::host(), "/bin/sh", {"-c", "echo only >&2; exit 1"});
    FAIL() << "no error";
  } catch (const ZuntaError& error) {
    // With nothing on standard output, no empty line is added after the error text.
    EXPECT_STREQ(error.what(), "Falhou: sh -c echo only >&2; exit 1\nonly");
  }
}

}  // namespace
}  // namespace zunta::foundation
