// Resolution of agent entries: required command, patterns, value checks and defaults.
#include "config/agent_definition.h"

#include <gtest/gtest.h>

#include "config/zunta_config.h"

namespace zunta::config {
namespace {

// Checks the step from a raw agent entry, where keys may be absent, to a resolved definition with
// defaults filled in. Refusals go through this helper, which gives the ConfigError text, or an
// empty string when the entry resolves, so whole messages can be compared. The other tests cover
// merging two entries, finding the program's name in a command line, and the words used for the
// enums.
std::string failure(const AgentEntry& entry, const std::string& id = "x") {
  try {
    entry.resolved(id);
  } catch (const ConfigError& error) {
    return error.what();
  }
  return "";
}

// The smallest entry that resolves. Each refusal case starts from it and breaks one thing, so the
// message can only come from that change.
AgentEntry withCmd(std::string cmd = "tool") {
  AgentEntry entry;
  entry.cmd = std::move(cmd);
  return entry;
}

TEST(AgentEntry, RefusedEntriesAndTheirMessages) {
  struct Case {
    const char* what;
    AgentEntry entry;
    const char* message;
  };
  AgentEntry noCmd;
  AgentEntry blank = withCmd(" \t\u00a0");
  // The bytes C2 A0 are a no-break space in UTF-8. Blank therefore means more than ASCII spaces
  // and tabs, and such a command counts as missing.
  blank.cmd = " \t\xc2\xa0";
  AgentEntry twoBad = withCmd();
  // Both patterns are broken and only busy is reported: checking stops at the first failure, in a
  // fixed order.
  twoBad.busy = "(";
  twoBad.waiting = "[";
  AgentEntry badTitle = withCmd();
  badTitle.terminalTitle = "a)";
  AgentEntry badMissing = withCmd();
  badMissing.resumeMissing = "*";
  AgentEntry badReady = withCmd();
  badReady.ready = "(?<";
  AgentEntry emptyEnv = withCmd();
  emptyEnv.modelConfig = ModelConfigTarget{"", "model"};
  AgentEntry zero = withCmd();
  zero.idleAfter = 0;
  AgentEntry negative = withCmd();
  negative.idleAfter = -3;
  AgentEntry badReference = withCmd();
  // A is a plain literal and passes. K has the keychain prefix but no account after a slash, so it
  // is refused, with a message that carries no section name.
  badReference.env = std::map<std::string, std::string>{{"A", "plain"}, {"K", "keychain:zunta"}};
  const Case cases[] = {
      {"no cmd", noCmd, "[agents.x] precisa do campo \"cmd\""},
      {"blank cmd", blank, "[agents.x] precisa do campo \"cmd\""},
      {"busy before waiting", twoBad, "[agents.x] busy não é uma regex válida: ("},
      {"terminal title", badTitle, "[agents.x] terminal_title não é uma regex válida: a)"},
      {"resume missing", badMissing, "[agents.x] resume_missing não é uma regex válida: *"},
      {"ready", badReady, "[agents.x] ready não é uma regex válida: (?<"},
      {"model config", emptyEnv, "[agents.x] model_config: precisa de env e key"},
      {"idle 0", zero, "[agents.x] idle_after: precisa ser 1 ou mais"},
      {"idle -3", negative, "[agents.x] idle_after: precisa ser 1 ou mais"},
      {"env reference", badReference,
       "Referência de segredo inválida: keychain:zunta. Use keychain:<serviço>/<conta> ou env:<VAR>"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.entry), c.message) << c.what;
}

TEST(AgentEntry, DefaultsAndKeptValues) {
  // The command is stored with its spaces; only executableName trims them to reach the first word.
  AgentDefinition plain = withCmd(" claude ").resolved("a b.c");
  EXPECT_EQ(plain.id, "a b.c");
  EXPECT_EQ(plain.name, "a b.c");
  EXPECT_EQ(plain.cmd, " claude ");
  EXPECT_EQ(plain.executableName({}), "claude");
  EXPECT_EQ(plain.idleAfter, 4);
  EXPECT_EQ(plain.versionArgs, std::vector<std::string>{"--version"});
  EXPECT_EQ(plain.status, StatusMode::silence);
  EXPECT_EQ(plain.promptVia, PromptVia::keys);
  EXPECT_FALSE(plain.updateCommand());

  AgentEntry entry = withCmd();
  // The smallest accepted value, next to the refused 0 above.
  entry.idleAfter = 1;
  // An empty list is a choice of its own, meaning no version arguments, and must not be replaced
  // by the --version default.
  entry.version = std::vector<std::string>{};
  entry.promptVia = PromptVia::args;
  // An empty pattern stays present instead of turning into an absent one.
  entry.busy = "";
  entry.install = "instalar";
  AgentDefinition agent = entry.resolved("x");
  EXPECT_EQ(agent.idleAfter, 1);
  EXPECT_TRUE(agent.versionArgs.empty());
  EXPECT_EQ(agent.promptVia, PromptVia::args);
  EXPECT_TRUE(agent.prompt.empty());
  EXPECT_EQ(agent.busy, "");
  // With no update command of its own the agent falls back to its install command; the plain entry
  // has neither and gives nothing.
  EXPECT_EQ(agent.updateCommand(), "instalar");

  entry.prompt = std::vector<std::string>{"{prompt}"};
  // Without an explicit prompt_via the choice follows the prompt: arguments here give args, while
  // the plain entry above, with none, gives keys.
  entry.promptVia.reset();
  EXPECT_EQ(entry.resolved("x").promptVia, PromptVia::args);
}

TEST(AgentEntry, MergeTakesEveryKeyTheOverlaySetsWhole) {
  AgentEntry base = withCmd("base");
  base.args = std::vector<std::string>{"--a", "--b"};
  base.env = std::map<std::string, std::string>{{"A", "1"}, {"B", "2"}};
  base.modelConfig = ModelConfigTarget{"E", "k"};
  base.enabled = false;
  AgentEntry overlay;
  // Maps are replaced, not joined: A and B from the base are gone after the merge and only C
  // remains.
  overlay.env = std::map<std::string, std::string>{{"C", "3"}};
  overlay.enabled = true;
  AgentEntry merged = base.merged(overlay);
  EXPECT_EQ(merged.cmd, "base");
  EXPECT_EQ(merged.args, base.args);
  EXPECT_EQ(merged.env, overlay.env);
  EXPECT_EQ(merged.modelConfig, base.modelConfig);
  EXPECT_EQ(merged.enabled, true);
  EXPECT_EQ(AgentEntry{}.merged(base), base);
}

TEST(AgentDefinition, ExecutableNameExpandsTheEnvironment) {
  struct Case {
    const char* cmd;
    foundation::Environment env;
    const char* expected;
  };
  // Variables expand inside double quotes, and a space in the expanded value does not split the
  // word. An unset variable gives an empty name, while a blank command comes back unchanged.
  const Case cases[] = {
      {"goose session", {}, "goose"},
      {"  aider", {}, "aider"},
      {"$HOME/bin/tool --flag", {{"HOME", "/Users/a"}}, "/Users/a/bin/tool"},
      {"${TOOL} run", {{"TOOL", "ferramenta"}}, "ferramenta"},
      {"$NADA", {}, ""},
      {"$SHELL", {{"SHELL", "/bin/bash"}}, "/bin/bash"},
      {"   ", {}, "   "},
      {"'/home/a b/bin/agent' --flag", {}, "/home/a b/bin/agent"},
      {"\"$HOME/bin/tool\" --flag", {{"HOME", "/home/a b"}}, "/home/a b/bin/tool"},
  };
  for (const Case& c : cases) {
    AgentDefinition agent;
    agent.cmd = c.cmd;
    EXPECT_EQ(agent.executableName(c.env), c.expected) << c.cmd;
  }
}

TEST(AgentVocabulary, WordsRoundTripAndNothingElseDecodes) {
  for (StatusMode mode : kAllStatusModes) EXPECT_EQ(statusModeFrom(toString(mode)), mode);
  for (McpAdapter adapter : kAllMcpAdapters) EXPECT_EQ(mcpAdapterFrom(toString(adapter)), adapter);
  // Words match by exact case, so a capitalised spelling is not decoded.
  EXPECT_FALSE(statusModeFrom("Hooks"));
  EXPECT_FALSE(promptViaFrom("ARGS"));
  EXPECT_EQ(label(McpAdapter::claude), "--mcp-config");
  EXPECT_EQ(label(McpAdapter::codex), "-c mcp_servers");
  EXPECT_EQ(label(McpAdapter::opencode), "OPENCODE_CONFIG_CONTENT");
}

}  // namespace
}  // namespace zunta::config
