/*
 * Checks how the config and state roots are chosen from an environment passed in as a value, and
 * which file names hang under them. Building the paths only computes: no folder is created.
 */
#include "foundation/paths.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace zunta::foundation {
namespace {
namespace fs = std::filesystem;

// Each root is looked up on its own: the ZUNTA variable first, then the XDG one, then a default
// under HOME. An empty value counts as unset.
TEST(ZuntaPaths, RootsFromTheEnvironment) {
  struct Case {
    Environment env;
    fs::path config;
    fs::path state;
  };
  // The ZUNTA value is the root itself, while an XDG value gets "zunta" appended: "/c" stays "/c",
  // but "/x" becomes "/x/zunta".
  const Case cases[] = {
      {{{"HOME", "/h"}}, "/h/.config/zunta", "/h/.local/state/zunta"},
      {{{"HOME", "/h"}, {"ZUNTA_CONFIG_DIR", ""}, {"XDG_CONFIG_HOME", "/x"}},
       "/x/zunta",
       "/h/.local/state/zunta"},
      {{{"HOME", "/h"}, {"ZUNTA_CONFIG_DIR", "/c"}, {"XDG_CONFIG_HOME", "/x"}, {"ZUNTA_STATE_DIR", "/s"}},
       "/c",
       "/s"},
      {{{"HOME", "/h"}, {"XDG_STATE_HOME", "/xs"}}, "/h/.config/zunta", "/xs/zunta"},
      {{{"HOME", "/h"}, {"XDG_STATE_HOME", "/xs"}, {"ZUNTA_STATE_DIR", ""}}, "/h/.config/zunta", "/xs/zunta"},
      // A value of blanks is a value.
      {{{"HOME", "/h"}, {"ZUNTA_CONFIG_DIR", "/ "}}, "/ ", "/h/.local/state/zunta"},
  };
  for (const auto& c : cases) {
    auto paths = ZuntaPaths::standard(c.env);
    EXPECT_EQ(paths.configDir, c.config);
    EXPECT_EQ(paths.stateDir, c.state);
  }
}

TEST(ZuntaPaths, RelativeAndTildeValuesAreTakenAgainstTheCurrentFolder) {
  // The tilde is not expanded; it is an ordinary folder name below the current one.
  auto paths = ZuntaPaths::standard({{"HOME", "/h"}, {"ZUNTA_STATE_DIR", "~/state"}});
  EXPECT_EQ(paths.stateDir, fs::current_path() / "~" / "state");
}

TEST(ZuntaPaths, FilesUnderTheRoots) {
  ZuntaPaths paths{"/c", "/s"};
  EXPECT_EQ(paths.agentsFile(), "/c/agents.toml");
  EXPECT_EQ(paths.providersFile(), "/c/providers.toml");
  EXPECT_EQ(paths.themesFile(), "/c/themes.toml");
  EXPECT_EQ(paths.mcpFile(), "/c/mcp.toml");
  EXPECT_EQ(paths.teamsFile(), "/c/teams.toml");
  EXPECT_EQ(paths.database(), "/s/zunta.sqlite");
  EXPECT_EQ(paths.compressorStatsFile("abc"), "/s/run/abc.compressor.jsonl");
  EXPECT_EQ(ZuntaPaths::worktreeRoot("/a/b/proj"), "/a/b/.zunta-worktrees/proj");
  // A trailing slash leaves an std::filesystem path with an empty file name, so it must be dropped
  // before taking the project's name and parent.
  EXPECT_EQ(ZuntaPaths::worktreeRoot("/a/b/proj/"), "/a/b/.zunta-worktrees/proj");
  EXPECT_EQ(ZuntaPaths::projectTeamsFile("/p"), "/p/.zunta/teams.toml");
}

TEST(ZuntaPaths, BuildingCreatesNothing) {
  testing::TempFolder folder;
  // The state root lies inside the watched folder, so creating it would show up below.
  ZuntaPaths::standard({{"HOME", folder.path().string()}, {"ZUNTA_STATE_DIR", (folder / "state").string()}});
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

}  // namespace
}  // namespace zunta::foundation
