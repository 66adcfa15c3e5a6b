/*
 * Checks the hook settings handed to the claude program as command-line arguments. The launch
 * arguments wrap the settings text, which one test compares byte for byte and another parses again
 * to look at a single command.
 */
#include "foundation/hook_presets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zunta::foundation {
namespace {

TEST(HookPresets, OnlyClaudeIsSupported) {
  EXPECT_TRUE(HookPresets::supports(std::string("claude")));
  // The name is matched exactly, case included, and an unsupported one gives no arguments rather
  // than an error.
  for (auto name : {"", "codex", "Claude", "gemini"}) EXPECT_FALSE(HookPresets::supports(std::string(name)));
  EXPECT_FALSE(HookPresets::supports(std::nullopt));
  EXPECT_TRUE(HookPresets::launchArgs(std::nullopt, "/z", "S").empty());
  EXPECT_TRUE(HookPresets::launchArgs(std::string(""), "/z", "S").empty());
  EXPECT_TRUE(HookPresets::launchArgs(std::string("codex"), "/z", "S").empty());
  auto args = HookPresets::launchArgs(std::string("claude"), "/z", "S");
  ASSERT_EQ(args.size(), 2U);
  EXPECT_EQ(args[0], "--settings");
  EXPECT_EQ(args[1], HookPresets::claudeSettings("/z", "S"));
}

TEST(HookPresets, ClaudeSettingsAreCompactSortedWithEscapedSlashes) {
  // The slashes are escaped in the JSON text, and the commands of the events differ just in the
  // word after hook.
  auto entry = [](const std::string& event) {
    return "[{\"hooks\":[{\"command\":\"\\/usr\\/local\\/bin\\/zunta hook " + event +
           " --session S\",\"timeout\":10,\"type\":\"command\"}]}]";
  };
  const std::string expected =
      "{\"hooks\":{\"Notification\":" + entry("notification") + ",\"PermissionRequest\":" + entry("waiting") +
      ",\"PostToolUse\":" + entry("working") + ",\"PreToolUse\":" + entry("working") +
      ",\"SessionStart\":" + entry("start") + ",\"Stop\":" + entry("turn-end") +
      ",\"UserPromptSubmit\":" + entry("working") + "}}";
  EXPECT_EQ(HookPresets::claudeSettings("/usr/local/bin/zunta", "S"), expected);
}

TEST(HookPresets, ProgramPathIsQuotedForTheShellWhenNeeded) {
  struct Case {
    std::string path, shown;
  };
  const Case cases[] = {
      {"/usr/local/bin/zunta", "/usr/local/bin/zunta"},
      {"/a-b_c/x@y%z+w=v:u,t./zunta", "/a-b_c/x@y%z+w=v:u,t./zunta"},
      {"/Users/me/My Tools/zunta", "'/Users/me/My Tools/zunta'"},
      {"/it's/zunta", "'/it'\\''s/zunta'"},
      {"/x/$(rm -rf ~)/zunta", "'/x/$(rm -rf ~)/zunta'"},
      {"", "''"},
  };
  for (const auto& c : cases) {
    // Parsing removes the JSON escapes, so what is compared is the shell quoting alone. Inside
    // single quotes a quote can't be escaped: /it's/zunta closes them, adds \' and opens them
    // again.
    auto settings = nlohmann::json::parse(HookPresets::claudeSettings(c.path, "abc"));
    EXPECT_EQ(settings["hooks"]["Stop"][0]["hooks"][0]["command"], c.shown + " hook turn-end --session abc")
        << c.path;
  }
}

}  // namespace
}  // namespace zunta::foundation
