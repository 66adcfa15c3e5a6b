/*
 * Checks three things: turning an adapter name into its enum value, deciding whether a folder is
 * already trusted, and turning a question on the screen into the keys that accept it. The walk up
 * the parents is first tried on plain strings with a lambda as the lookup. The later tests write a
 * real configuration into a temporary folder and ask isTrusted about real paths. The environment
 * is passed in as a map, so the test alone chooses which home and configuration folder are read. A
 * configuration has to be written before the question is asked.
 */
#include "foundation/trust_presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/support.h"

namespace zunta::foundation {
namespace {
namespace fs = std::filesystem;
using testing::TempFolder;

// Names match by exact case, so "Claude" and the empty string give nullopt rather than a default
// adapter.
TEST(TrustPresets, AdapterNames) {
  EXPECT_EQ(TrustPresets::adapter("claude"), TrustAdapter::claude);
  EXPECT_EQ(TrustPresets::adapter("Claude"), std::nullopt);
  EXPECT_EQ(TrustPresets::adapter(""), std::nullopt);
  EXPECT_EQ(TrustPresets::name(TrustAdapter::claude), "claude");
  EXPECT_EQ(TrustPresets::questionPattern(TrustAdapter::claude),
            "(?i)trust this (?:folder|repository)|do you trust the files");
}

TEST(TrustPresets, TrustedAncestorWalksUpToTheRoot) {
  std::set<std::string> trusted{"/Users/u/dev/app"};
  auto isTrusted = [&](const std::string& p) { return trusted.count(p) > 0; };
  EXPECT_TRUE(TrustPresets::trustedAncestor("/Users/u/dev/app", isTrusted));
  // The walk drops "deeper" and then "sub" before it reaches the trusted folder; the trailing
  // slash must not get in the way.
  EXPECT_TRUE(TrustPresets::trustedAncestor("/Users/u/dev/app/sub/deeper/", isTrusted));
  // The ".." has to be collapsed first. Taken literally, the parents would be ".../other/../app",
  // ".../other/.." and so on, and none of them equals the trusted path.
  EXPECT_TRUE(TrustPresets::trustedAncestor("/Users/u/dev/other/../app/sub", isTrusted));
  EXPECT_FALSE(TrustPresets::trustedAncestor("/Users/u/dev", isTrusted));
  // Whole path components are compared: "/Users/u/dev/app" is a string prefix of
  // "/Users/u/dev/application" but not its ancestor.
  EXPECT_FALSE(TrustPresets::trustedAncestor("/Users/u/dev/application", isTrusted));
  // The lambda holds the set by reference, so this assignment changes its answers. The walk must
  // ask about "/" itself before it gives up.
  trusted = {"/"};
  EXPECT_TRUE(TrustPresets::trustedAncestor("/any/where", isTrusted));
}

// A Claude configuration in its own folder, pointed at by CLAUDE_CONFIG_DIR.
struct ClaudeConfig {
  // Stays the first member: the initializers below call it, and members are initialized in
  // declaration order.
  TempFolder folder;
  fs::path projects = folder.mkdir("projects");
  Environment env{{"HOME", folder.mkdir("home").string()},
                  {"CLAUDE_CONFIG_DIR", folder.mkdir("claude").string()}};

  void write(const std::string& json) const { folder.write("claude/.claude.json", json); }
  // Builds one member of the "projects" object. The path goes in unescaped, so it must hold no
  // quote or backslash.
  std::string entry(const fs::path& path, bool accepted) const {
    return "\"" + path.string() + "\":{\"hasTrustDialogAccepted\":" + (accepted ? "true" : "false") + "}";
  }
  bool trusted(const fs::path& path) const {
    return TrustPresets::isTrusted(TrustAdapter::claude, path.string(), env);
  }
};

TEST(TrustPresets, ReadsTheAgentsConfiguration) {
  ClaudeConfig c;
  auto app = c.folder.mkdir("projects/dev/app/sub");
  auto dev = c.projects / "dev";
  // Asked about app/sub, the walk finds no entry for sub, false for app and then true for dev.
  c.write("{\"projects\":{" + c.entry(dev / "app", false) + "," + c.entry(dev, true) + "}}");
  EXPECT_TRUE(c.trusted(app));  // a false entry does not stop the walk
  EXPECT_TRUE(c.trusted(dev));
  // Trust passes down to subfolders, never up to the parent.
  EXPECT_FALSE(c.trusted(c.projects));
}

// The agent asks again in a git repository below a trusted folder, and in a linked worktree there;
// a repository's own entry covers the folders inside it.
TEST(TrustPresets, ATrustedFolderAboveARepositoryDoesNotCount) {
  ClaudeConfig c;
  auto dev = c.folder.mkdir("projects/dev");
  auto repo = c.folder.mkdir("projects/dev/repo/src");
  // An empty .git folder is enough to mark a repository here; no git command runs.
  c.folder.mkdir("projects/dev/repo/.git");
  auto worktree = c.folder.mkdir("projects/dev/wt");
  // A linked worktree has a .git file instead of a folder, so both forms must stop the trust
  // coming from dev.
  c.folder.write("projects/dev/wt/.git", "gitdir: ../repo/.git/worktrees/wt\n");
  auto plain = c.folder.mkdir("projects/dev/plain/deeper");
  c.write("{\"projects\":{" + c.entry(dev, true) + "}}");
  EXPECT_TRUE(c.trusted(plain));
  EXPECT_FALSE(c.trusted(dev / "repo"));
  EXPECT_FALSE(c.trusted(repo));
  EXPECT_FALSE(c.trusted(worktree));
  // Now only the repository is trusted. The worktree lies beside it, not inside, and the gitdir
  // line pointing into the repository lends it no trust.
  c.write("{\"projects\":{" + c.entry(dev / "repo", true) + "}}");
  EXPECT_TRUE(c.trusted(dev / "repo"));
  EXPECT_TRUE(c.trusted(repo));
  EXPECT_FALSE(c.trusted(worktree));
}

// The answer is one arrow key for each row between the selected option and the yes, then Enter.
// With the yes on the first row and the selection on the third, that is Up, Up, Enter. Box borders
// and option numbers are ignored, and without both a selection and a yes the result is nullopt, so
// no key is pressed blindly.
TEST(TrustPresets, AcceptKeysMoveTheSelectionToYes) {
  using Keys = std::optional<std::vector<std::string>>;
  const std::vector<std::pair<std::string, Keys>> cases = {
      {" Trust this folder?\n /repo\n ❯ No, exit\n   Yes, I trust this folder\n enter to confirm · esc to "
       "cancel",
       Keys{{"Down", "Enter"}}},
      {"Do you trust the files in this folder?\n❯ 1. Yes, proceed\n  2. No, exit", Keys{{"Enter"}}},
      {"│ Trust this repository?\n│   Yes, I trust it\n│   No, not now\n│ ❯ No, exit",
       Keys{{"Up", "Up", "Enter"}}},
      // An earlier list on the screen is not the question's.
      {"❯ Yes\n  No\nTrust this folder?\n ❯ No, exit\n   Yes, I trust this folder", Keys{{"Down", "Enter"}}},
      {"Trust this folder?\n   No, exit\n   Yes, I trust this folder", std::nullopt},  // nothing selected
      {"Trust this folder?\n ❯ No, exit\n   Notes on trust", std::nullopt},            // no yes
      {"", std::nullopt},
  };
  for (const auto& [screen, keys] : cases)
    EXPECT_EQ(TrustPresets::acceptKeys(TrustAdapter::claude, screen), keys) << screen;
}

// A path counts if either its given form or its resolved form has an entry. An entry for the link
// does not reach the real folder, because nothing leads from the target back to its links.
TEST(TrustPresets, FollowsSymbolicLinksBothWays) {
  ClaudeConfig c;
  auto real = c.folder.mkdir("projects/real");
  fs::create_directory_symlink(real, c.projects / "link");
  c.write("{\"projects\":{" + c.entry(real, true) + "}}");
  EXPECT_TRUE(c.trusted(c.projects / "link"));
  c.write("{\"projects\":{" + c.entry(c.projects / "link", true) + "}}");
  EXPECT_TRUE(c.trusted(c.projects / "link"));
  EXPECT_FALSE(c.trusted(real));
}

TEST(TrustPresets, ComposedKeyMatchesDecomposedFolder) {
  ClaudeConfig c;
  // The key spells é as one code point, while the question uses e plus a combining accent.
  // Compared byte by byte they would differ, and neither folder exists on disk to settle it.
  c.write("{\"projects\":{" + c.entry(c.projects / "caf\u00e9", true) + "}}");
  EXPECT_TRUE(c.trusted(c.projects / "cafe\u0301" / "src"));
}

TEST(TrustPresets, AnythingUnexpectedAnswersFalse) {
  ClaudeConfig c;
  auto app = c.folder.mkdir("projects/app");
  const std::string good = "{\"projects\":{" + c.entry(app, true) + "}}";
  // The home file would trust it, but CLAUDE_CONFIG_DIR names a folder without a file.
  c.folder.write("home/.claude.json", good);
  EXPECT_FALSE(c.trusted(app));
  // The same file is accepted once HOME alone decides, which shows that the false above came from
  // the configured folder and not from the JSON.
  Environment homeOnly{{"HOME", c.env.at("HOME")}};
  EXPECT_TRUE(TrustPresets::isTrusted(TrustAdapter::claude, app.string(), homeOnly));

  // In turn: a good object wrapped in an array, projects as an array, text that does not parse,
  // and a flag that is the number 1 instead of true.
  for (const std::string& bad :
       {std::string("[" + good + "]"), std::string("{\"projects\":[]}"), std::string("{not json"),
        "{\"projects\":{\"" + app.string() + "\":{\"hasTrustDialogAccepted\":1}}}"}) {
    c.write(bad);
    EXPECT_FALSE(c.trusted(app)) << bad;
  }
}

TEST(TrustPresets, TildeInConfigDirIsTheHome) {
  ClaudeConfig c;
  auto app = c.folder.mkdir("projects/app");
  c.folder.write("home/conf/.claude.json", "{\"projects\":{" + c.entry(app, true) + "}}");
  // The tilde must expand to the HOME of the map passed in, since that is where the file was
  // written.
  c.env["CLAUDE_CONFIG_DIR"] = "~/conf";
  EXPECT_TRUE(c.trusted(app));
}

}  // namespace
}  // namespace zunta::foundation
