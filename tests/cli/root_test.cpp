// The program frame: help, version, and how parse errors become stderr text and status 64.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string_view>

#include "foundation/text.h"
#include "support/support.h"

namespace zunta::cli {
namespace {

class RootCommand : public ::testing::Test {
 protected:
  zunta::testing::ZuntaSandbox sandbox;
};

TEST_F(RootCommand, VersionIsTheReleasedNumber) {
  auto result = sandbox.run({"--version"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, ZUNTA_PROJECT_VERSION "\n");
  EXPECT_EQ(result.err, "");
}

// The file names of the objects a loader's trace (LD_DEBUG=libs) looks for, finds or starts; the
// program's own path, which the trace names too, is not among them.
std::vector<std::string> loadedLibraries(const std::string& trace) {
  std::vector<std::string> names;
  for (const auto& line : foundation::splitLines(trace)) {
    for (std::string_view mark : {"library=", "file=", "calling init: "}) {
      const auto at = line.find(mark);
      if (at == std::string::npos) continue;
      const std::string path =
          line.substr(at + mark.size(), line.find_first_of(" \t;", at + mark.size()) - (at + mark.size()));
      names.push_back(std::filesystem::path(path).filename().string());
    }
  }
  return names;
}

// libcurl, libsecret and GLib/GIO are opened by the commands that need them, through zunta's modules:
// the program itself starts without them. Loaded at start, the version would show it too.
TEST_F(RootCommand, StartsWithoutTheLibrariesOnlySomeCommandsNeed) {
  auto needed = foundation::Shell::run(zunta::testing::host(), "/usr/bin/readelf", {"-d", ZUNTA_BINARY});
  ASSERT_TRUE(needed.ok()) << needed.err;
  ASSERT_NE(needed.out.find("(NEEDED)"), std::string::npos);
  for (const char* library : {"libcurl", "libsecret", "libglib", "libgio", "libgobject"})
    EXPECT_EQ(needed.out.find(library), std::string::npos) << library;
  auto loaded = sandbox.run({"--version"}, {.env = {{"LD_DEBUG", "libs"}}});
  EXPECT_EQ(loaded.status, 0);
  const auto names = loadedLibraries(loaded.err);
  EXPECT_NE(std::find(names.begin(), names.end(), "libc.so.6"), names.end()) << loaded.err;
  for (const auto& name : names)
    for (const char* library : {"libcurl", "libsecret", "libglib", "libgio", "zunta-"})
      EXPECT_EQ(name.find(library), std::string::npos) << name;
}

TEST_F(RootCommand, AloneOrAskedItPrintsTheHelp) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--help"}, {"-h"}, {"help"}}) {
    auto result = sandbox.run(args);
    EXPECT_EQ(result.status, 0) << ::testing::PrintToString(args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(
        result.out.rfind(
            "Orquestrador de agentes de código: sessões em worktree + tmux com qualquer agente e provider.\n",
            0),
        0U)
        << result.out;
    EXPECT_NE(result.out.find("Usage: zunta"), std::string::npos);
    EXPECT_NE(result.out.find("attach"), std::string::npos);
    // hidden commands run but are not listed
    EXPECT_EQ(result.out.find("\n  help "), std::string::npos);
  }
}

TEST_F(RootCommand, HelpOfACommand) {
  auto result = sandbox.run({"help", "attach"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("Usage: zunta attach"), std::string::npos) << result.out;
  EXPECT_EQ(sandbox.run({"attach", "--help"}).out, result.out);
}

TEST_F(RootCommand, UsageErrorsGoToStderrWithStatus64) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // first line of stderr
    std::string usage;  // start of the usage line that follows
  };
  const Case cases[] = {
      {{"nao-existe"}, "Error: The following argument was not expected: nao-existe", "Usage: zunta "},
      {{"--nao-existe"}, "Error: The following argument was not expected: --nao-existe", "Usage: zunta "},
      {{"attach"}, "Error: session is required", "Usage: zunta attach"},
      {{"attach", "a", "b"}, "Error: The following argument was not expected: b", "Usage: zunta attach"},
      {{"help", "nao-existe"},
       "Error: The following argument was not expected: nao-existe",
       "Usage: zunta help"},
  };
  for (const auto& c : cases) {
    auto result = sandbox.run(c.args);
    const std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.status, 64) << label;
    EXPECT_EQ(result.out, "") << label;
    auto lineEnd = result.err.find('\n');
    ASSERT_NE(lineEnd, std::string::npos) << label << result.err;
    EXPECT_EQ(result.err.substr(0, lineEnd), c.error) << label;
    EXPECT_EQ(result.err.substr(lineEnd + 1, c.usage.size()), c.usage) << label;
  }
}

}  // namespace
}  // namespace zunta::cli
