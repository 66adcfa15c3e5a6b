#include "foundation/trust_presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/support.h"

namespace zunta::foundation {
namespace {
namespace fs = std::filesystem;
using testing::TempFolder;

TEST(TrustPresets, AdapterNames) {
  EXPECT_EQ(TrustPresets::adapter("claude"), TrustAdapter::claude);
  EXPECT_EQ(TrustPresets::adapter("Claude"), std::nullopt);
  EXPECT_EQ(TrustPresets::adapter(""), std::nullopt);
  EXPECT_EQ(TrustPresets::name(TrustAdapter::claude), "claude");
  EXPECT_EQ(TrustPresets::questionPattern(TrustAdapter::claude), "trust this folder|Do you trust the files");
}

TEST(TrustPresets, TrustedAncestorWalksUpToTheRoot) {
  std::set<std::string> trusted{"/Users/u/dev/app"};
  auto isTrusted = [&](const std::string& p) { return trusted.count(p) > 0; };
  EXPECT_TRUE(TrustPresets::trustedAncestor("/Users/u/dev/app", isTrusted));
  EXPECT_TRUE(TrustPresets::trustedAncestor("/Users/u/dev/app/sub/deeper/", isTrusted));
  EXPECT_TRUE(TrustPresets::trustedAncestor("/Users/u/dev/other/../app/sub", isTrusted));
  EXPECT_FALSE(TrustPresets::trustedAncestor("/Users/u/dev", isTrusted));
  EXPECT_FALSE(TrustPresets::trustedAncestor("/Users/u/dev/application", isTrusted));
  trusted = {"/"};
  EXPECT_TRUE(TrustPresets::trustedAncestor("/any/where", isTrusted));
}

// A Claude configuration in its own folder, pointed at by CLAUDE_CONFIG_DIR.
struct ClaudeConfig {
  TempFolder folder;
  fs::path projects = folder.mkdir("projects");
  Environment env{{"HOME", folder.mkdir("home").string()},
                  {"CLAUDE_CONFIG_DIR", folder.mkdir("claude").string()}};

  void write(const std::string& json) const { folder.write("claude/.claude.json", json); }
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
  c.write("{\"projects\":{" + c.entry(dev / "app", false) + "," + c.entry(dev, true) + "}}");
  EXPECT_TRUE(c.trusted(app));  // a false entry does not stop the walk
  EXPECT_TRUE(c.trusted(dev));
  EXPECT_FALSE(c.trusted(c.projects));
}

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
  Environment homeOnly{{"HOME", c.env.at("HOME")}};
  EXPECT_TRUE(TrustPresets::isTrusted(TrustAdapter::claude, app.string(), homeOnly));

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
  c.env["CLAUDE_CONFIG_DIR"] = "~/conf";
  EXPECT_TRUE(c.trusted(app));
}

}  // namespace
}  // namespace zunta::foundation
