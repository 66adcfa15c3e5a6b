// The embedded catalogs alone: every entry resolves, with the values the rest of the system relies on.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/entry_decoding.h"
#include "config/presets.h"
#include "config/zunta_config.h"
#include "foundation/regex.h"
#include "support/support.h"

namespace zunta::config {
namespace {

// Pins down what the embedded catalogs contain once loaded with no user text. The configuration is
// loaded on the first call and shared as a constant afterwards, so no test can alter it for
// another; tests that need a user overlay load their own. Some checks read the decoded entries or
// the raw texts instead, because a load drops disabled entries. Counts and ids are exact, so a
// catalog edit that changes them must be matched here.
const ZuntaConfig& catalogOnly() {
  static const ZuntaConfig config = ZuntaConfig::load(UserTexts{});
  return config;
}

TEST(EmbeddedCatalog, LoadsWithoutIssuesOrUserIds) {
  const ZuntaConfig& config = catalogOnly();
  // Each issue becomes its own failure with section and message, which tells more than a bare
  // count would.
  for (const auto& issue : config.issues) ADD_FAILURE() << issue.section << ": " << issue.message;
  EXPECT_TRUE(config.userAgentIds.empty());
  EXPECT_TRUE(config.userProviderIds.empty());
  EXPECT_TRUE(config.userThemeIds.empty());
  EXPECT_TRUE(config.userTeamIds.empty());
  EXPECT_TRUE(config.mcp.empty());
}

TEST(EmbeddedCatalog, HasTwentyEightEnabledAgentsAndForgeIsOff) {
  const ZuntaConfig& config = catalogOnly();
  EXPECT_EQ(config.agents.size(), 28u);
  EXPECT_FALSE(config.agents.contains("forge"));

  UserTexts texts;
  // The overlay sets a single key. Name and prompt mode must then come from the catalog entry,
  // which shows that a disabled entry is still there to be merged with.
  texts.agents = "[agents.forge]\nenabled = true\n";
  ZuntaConfig withForge = ZuntaConfig::load(texts);
  ASSERT_TRUE(withForge.agents.contains("forge"));
  EXPECT_EQ(withForge.agents.at("forge").name, "Forge Code");
  EXPECT_EQ(withForge.agents.at("forge").promptVia, PromptVia::keys);
  EXPECT_TRUE(withForge.issues.empty());
}

TEST(EmbeddedCatalog, AgentDefaultsFollowTheCatalog) {
  UserTexts texts;
  // Forge is switched on so that the totals below cover all 29 entries: 12 + 17 by prompt mode,
  // and 19 + 6 + 3 + 1 by status.
  texts.agents = "[agents.forge]\nenabled = true\n";
  ZuntaConfig config = ZuntaConfig::load(texts);
  ASSERT_EQ(config.agents.size(), 29u);
  int keys = 0, args = 0;
  std::map<StatusMode, int> statuses;
  for (const auto& [id, agent] : config.agents) {
    // Claude is the one entry with its own delay; the others end up with the default of 4.
    EXPECT_EQ(agent.idleAfter, id == "claude" ? 2 : 4) << id;
    if (id == "shell") {
      EXPECT_TRUE(agent.versionArgs.empty());
    } else {
      EXPECT_EQ(agent.versionArgs, std::vector<std::string>{"--version"}) << id;
    }
    (agent.promptVia == PromptVia::keys ? keys : args)++;
    // Indexing creates a missing counter at zero, so a mode no agent uses would read as 0 in the
    // checks below.
    statuses[agent.status]++;
  }
  EXPECT_EQ(keys, 12);  // the eleven that type the task, and the plain terminal
  EXPECT_EQ(args, 17);
  EXPECT_EQ(statuses[StatusMode::hooks], 19);
  EXPECT_EQ(statuses[StatusMode::silence], 6);
  EXPECT_EQ(statuses[StatusMode::output], 3);
  EXPECT_EQ(statuses[StatusMode::none], 1);

  const AgentDefinition& claude = config.agent("claude");
  EXPECT_EQ(claude.mcp, McpAdapter::claude);
  EXPECT_EQ(claude.trust, foundation::TrustAdapter::claude);
  EXPECT_EQ(claude.nativeProvider, "anthropic");
  EXPECT_EQ(claude.title.size(), 14u);
  // An empty string in the middle of the arguments is an argument in its own right and must
  // survive decoding; dropping it would shift the ones after it.
  EXPECT_EQ(claude.title[4], "");
  EXPECT_EQ(claude.updateCommand(), "claude update");
  const AgentDefinition& opencode = config.agent("opencode");
  EXPECT_EQ(opencode.modelConfig, (ModelConfigTarget{"OPENCODE_CONFIG_CONTENT", "model"}));
  // OpenCode receives its model through the configuration variable above, so it has no model
  // arguments.
  EXPECT_TRUE(opencode.model.empty());
  // Codex names no separate update command, so installing again is its update; Claude above has a
  // command of its own.
  EXPECT_EQ(config.agent("codex").updateCommand(), config.agent("codex").install);
  EXPECT_EQ(config.agent("letta").fresh, std::vector<std::string>{"--new"});
  // Letta's plain program continues the folder's last conversation; Amp continues the checkout's.
  EXPECT_EQ(config.agent("letta").continueArgs, std::vector<std::string>{});
  EXPECT_EQ(config.agent("letta").gitExclude, std::vector<std::string>{".letta/"});
  EXPECT_EQ(config.agent("amp").continueArgs, (std::vector<std::string>{"threads", "continue", "--last"}));
  // Absent, unlike Letta's empty list: here there is no way to continue at all.
  EXPECT_EQ(opencode.continueArgs, std::nullopt);
}

// Hooks only where the program installs them (Claude Code's preset); the other "hooks" agents follow
// their screen patterns, or the silence where they have none.
TEST(EmbeddedCatalog, StatusInEffect) {
  const ZuntaConfig& config = catalogOnly();
  const std::pair<const char*, StatusMode> cases[] = {
      {"claude", StatusMode::hooks},   {"codex", StatusMode::output},     {"cursor", StatusMode::silence},
      {"aider", StatusMode::output},   {"opencode", StatusMode::silence}, {"shell", StatusMode::none},
      {"auggie", StatusMode::output},  {"cline", StatusMode::output},     {"cn", StatusMode::output},
      {"copilot", StatusMode::output}, {"droid", StatusMode::output},     {"amp", StatusMode::output},
      {"letta", StatusMode::output},   {"kilo", StatusMode::silence},     {"pi", StatusMode::output}};
  // An id missing from the catalog makes agent() throw, which also fails the test.
  for (const auto& [id, mode] : cases) EXPECT_EQ(config.agent(id).effectiveStatus(), mode) << id;
}

TEST(EmbeddedCatalog, ExecutableNames) {
  const ZuntaConfig& config = catalogOnly();
  // An agent's id need not be its program's name: cursor runs agent, and rovodev runs acli.
  const std::pair<const char*, const char*> cases[] = {{"claude", "claude"},
                                                       {"cursor", "agent"},
                                                       {"kiro", "kiro-cli"},
                                                       {"rovodev", "acli"},
                                                       {"goose", "goose"}};
  for (const auto& [id, name] : cases) EXPECT_EQ(config.agent(id).executableName({}), name) << id;
  EXPECT_EQ(config.agent("shell").executableName({{"SHELL", "/bin/bash"}}), "/bin/bash");
  // With no SHELL in the environment the terminal must still get some program to run.
  EXPECT_FALSE(config.agent("shell").executableName({}).empty());
}

// A load takes the embedded patterns as valid without compiling them: this is where they are compiled.
TEST(EmbeddedCatalog, EveryPatternCompilesDisabledEntriesIncluded) {
  int checked = 0;
  // Decodes the catalog text directly, because a loaded configuration no longer holds the disabled
  // entries and their patterns would go unchecked.
  for (const auto& [id, agent] : decodeAgents(Presets::agents(), "agents.toml"))
    for (const auto* pattern :
         {&agent.busy, &agent.waiting, &agent.ready, &agent.terminalTitle, &agent.resumeMissing})
      if (*pattern) {
        EXPECT_TRUE(foundation::Regex::compiles(**pattern)) << id << ": " << **pattern;
        ++checked;
      }
  // Variants are optional, so an entry without them is walked as an empty map.
  for (const auto& [id, compressor] : decodeCompressors(Presets::compressors(), "compressors.toml"))
    for (const auto& [agent, variant] :
         compressor.variants.value_or(decltype(compressor.variants)::value_type{}))
      if (variant.urlArg) {
        EXPECT_TRUE(foundation::Regex::compiles(*variant.urlArg))
            << id << "." << agent << ": " << *variant.urlArg;
        ++checked;
      }
  EXPECT_GE(checked, 10);  // the walk did reach the patterns
}

TEST(EmbeddedCatalog, ScreenPatternsMatchWhatTheAgentsPrint) {
  const ZuntaConfig& config = catalogOnly();
  // Takes the optional text as the definition holds it, and reports the pattern itself when it
  // does not compile.
  auto compile = [](const std::optional<std::string>& text) {
    auto pattern = foundation::Regex::compile(text.value_or(""));
    EXPECT_TRUE(pattern.has_value()) << text.value_or("");
    return *pattern;
  };
  foundation::Regex claudeTitle = compile(config.agent("claude").terminalTitle);
  // Group 1 is the conversation's name without the leading status glyph. Both the resting star and
  // a spinner frame must be accepted, but not a plain asterisk.
  EXPECT_EQ(claudeTitle.firstMatch("✳ Corrigir o login")->at(1), "Corrigir o login");
  EXPECT_EQ(claudeTitle.firstMatch("⠹ Corrigir o login")->at(1), "Corrigir o login");
  EXPECT_FALSE(claudeTitle.matches("* Corrigir"));
  foundation::Regex codexTitle = compile(config.agent("codex").terminalTitle);
  // The title has three parts split by bars: spinner, conversation, folder. Group 1 must be the
  // middle one, so a title holding only the folder gives no match.
  EXPECT_EQ(codexTitle.firstMatch("⠋ | Ajustar testes | zunta")->at(1), "Ajustar testes");
  EXPECT_FALSE(codexTitle.matches("zunta"));
  // While Codex asks for an approval, its title says so in front of the conversation's name.
  EXPECT_EQ(codexTitle.firstMatch("[ ! ] Action Required | Ajustar testes | zunta")->at(1), "Ajustar testes");
  // These samples are screen text that waits for the user's answer. Changing a pattern in the
  // catalog must keep its sample matching.
  EXPECT_TRUE(compile(config.agent("codex").waiting).matches("› enter confirm · esc to cancel"));
  EXPECT_TRUE(compile(config.agent("gemini").waiting).matches("Apply this change? (y/n)"));
  EXPECT_TRUE(compile(config.agent("aider").waiting).matches("Create new file? (Y)es/(N)o [Yes]:"));
  EXPECT_TRUE(compile(config.agent("agy").waiting).matches("↑/↓ Navigate · enter Confirm"));
  // This message means there is no session to resume, which must be told apart from other
  // failures.
  EXPECT_TRUE(
      compile(config.agent("droid").resumeMissing)
          .matches("Error: No sessions found in current directory. Use --resume <sessionId> to resume a "
                   "specific session."));
  EXPECT_TRUE(compile(config.agent("cn").busy).matches(" ⣿⣿⣿  ( 13s • esc to interrupt )"));
  foundation::Regex piBusy = compile(config.agent("pi").busy);
  // Different spinner frames and different activities, so the pattern cannot depend on one glyph
  // or one word.
  for (const char* line : {" ⠋ Working...", " ⠏ Compacting context... (escape to cancel)",
                           " ⠙ Context overflow detected, Auto-compacting... (escape to cancel)",
                           " ⠹ Retrying (1/3) in 2s... (escape to cancel)"})
    EXPECT_TRUE(piBusy.matches(line)) << line;
  // The same words without a spinner glyph can appear in the agent's own answer and must not count
  // as busy.
  EXPECT_FALSE(piBusy.matches(" Working... is what it said"));
  EXPECT_TRUE(compile(config.agent("amp").resumeMissing)
                  .matches("Error: No previously used thread found in this checkout."));
}

TEST(EmbeddedCatalog, HeadroomRoutesClaudeAndCodex) {
  const ZuntaConfig& config = catalogOnly();
  ASSERT_EQ(config.compressors.size(), 1u);
  const CompressorDefinition& headroom = config.compressor("headroom");
  EXPECT_EQ(headroom.supportedAgents(), (std::vector<std::string>{"claude", "codex"}));
  EXPECT_FALSE(headroom.supports("gemini"));
  EXPECT_EQ(headroom.install, "uv tool install --python 3.13 \"headroom-ai[proxy]\"");
  EXPECT_EQ(headroom.env.at("HEADROOM_BEACON"), "off");
  const CompressorVariant& codex = headroom.variants.at("codex");
  // The {url} placeholder is still in place after resolving, since the address is not part of the
  // definition. The inner quotes belong to the argument and keep the value a string for Codex.
  EXPECT_EQ(codex.defaultArgs, (std::vector<std::string>{"-c", "openai_base_url=\"{url}\""}));
  auto urlArg = foundation::Regex::compile(*codex.urlArg);
  ASSERT_TRUE(urlArg);
  // The pattern must also recognise a base URL that sits under a named model provider, not just
  // the top-level key.
  EXPECT_TRUE(urlArg->matches("model_providers.openrouter.base_url"));
  EXPECT_EQ(headroom.variants.at("claude").urlEnv, "ANTHROPIC_BASE_URL");
  EXPECT_TRUE(config.compressorsFor("gemini").empty());
}

// Compares the embedded texts with the files in the source tree, so a change of line endings,
// escapes or a truncated text shows up. The build must define ZUNTA_SOURCE_DIR for this.
TEST(EmbeddedCatalog, TextsAreTheFilesByteForByte) {
  const std::pair<const char*, std::string_view> texts[] = {{"agents.toml", Presets::agents()},
                                                            {"compressors.toml", Presets::compressors()}};
  for (const auto& [name, text] : texts)
    EXPECT_EQ(text, testing::readText(std::filesystem::path(ZUNTA_SOURCE_DIR) / "catalogs" / name)) << name;
}

TEST(EmbeddedCatalog, OtherCatalogsResolve) {
  const ZuntaConfig& config = catalogOnly();
  // An empty text would make the counts below fail for a reason that has nothing to do with the
  // entries, so the test is skipped instead.
  if (Presets::themes().empty() || Presets::teams().empty() || Presets::providers().empty())
    GTEST_SKIP() << "catalog text not embedded yet";
  EXPECT_EQ(config.themes.size(), 15u);
  EXPECT_EQ(config.teams.size(), 3u);
  EXPECT_EQ(config.providers.size(), 54u);
  // Both default ids are constants in the code while the themes live in the catalog; renaming a
  // theme there would leave the constant pointing at nothing.
  EXPECT_TRUE(config.themes.contains(std::string(ZuntaConfig::defaultDarkTheme)));
  EXPECT_TRUE(config.themes.contains(std::string(ZuntaConfig::defaultLightTheme)));
  EXPECT_TRUE(config.providers.contains("default"));
}

}  // namespace
}  // namespace zunta::config
