/*
 * Runs `zunta plan` in a sandbox and compares the command line, environment and warnings it prints
 * with expected text. The fixture's plan() puts the subcommand before the arguments and returns
 * status, stdout and stderr; userFile() writes the user's TOML, which has to be there before the
 * run that should read it. Conversation ids differ on each run, so tests that meet one replace it
 * with `<uuid>` before comparing. The plan goes to stdout and the warnings to stderr, so the two
 * are checked apart. Tests that depend on a program being absent set PATH to a folder that does
 * not exist.
 */
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "foundation/regex.h"
#include "support/support.h"

namespace zunta::testing {
namespace {

// A plan's text with every new conversation id written as "<uuid>".
std::string withUuidsMarked(const std::string& text) {
  // Compiled once and kept for later calls. The pattern takes lower-case hex alone, so an id
  // printed in capitals would stay in the text and fail the comparison.
  static const auto uuid =
      foundation::Regex::compile("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  return uuid->replaceAll(text, "<uuid>");
}

// The enabled agents of the embedded catalog, read from the catalog's source text.
std::vector<std::string> catalogAgentIds() {
  // The list comes from the catalog's source and not from the program, so an agent the program
  // failed to load would still be asked for and fail the test.
  toml::table catalog = toml::parse_file(std::string(ZUNTA_SOURCE_DIR) + "/catalogs/agents.toml");
  std::vector<std::string> ids;
  // The catalog must hold an `agents` table whose entries are tables themselves: as_table() gives
  // null for any other kind of node.
  for (const auto& [id, entry] : *catalog["agents"].as_table()) {
    // An agent is left out when `enabled` is present and reads as false; an entry without the key
    // counts as enabled.
    if (entry.as_table()->get("enabled") && !(*entry.as_table())["enabled"].value_or(true)) continue;
    ids.emplace_back(id.str());
  }
  return ids;
}

class PlanCommand : public ::testing::Test {
 protected:
  // `options` applies to this one run, so a variable passed here, such as PATH or MY_SECRET, does
  // not reach the next plan.
  foundation::Shell::Result plan(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> all{"plan"};
    all.insert(all.end(), args.begin(), args.end());
    return sandbox.run(all, options);
  }
  void userFile(const std::string& name, const std::string& text) {
    writeText(sandbox.configDir() / name, text);
  }

  // GoogleTest builds a new fixture for each test, so the configuration one test writes is not
  // seen by another.
  ZuntaSandbox sandbox;
};

TEST_F(PlanCommand, EveryEnabledCatalogAgentHasAPlan) {
  std::vector<std::string> ids = catalogAgentIds();
  // Without a lower bound, an empty or badly read catalog would let the loop below pass with
  // nothing checked.
  ASSERT_GE(ids.size(), 20u);
  for (const auto& id : ids) {
    auto result = plan({"-a", id, "corrigir o login"});
    EXPECT_EQ(result.status, 0) << id << ": " << result.err;
    EXPECT_TRUE(result.out.starts_with("comando:\n  ")) << id << ": " << result.out;
    // The task has spaces on purpose: as an argument it is printed in quotes, as typed text it is
    // bare, so each search matches one form. A one-word task would look the same in both.
    // EXPECT_NE on the two flags fails both when the task is lost and when it is sent twice.
    bool typed =
        result.out.find("digitado no terminal depois de abrir:\n  corrigir o login\n") != std::string::npos;
    bool asArgument = result.out.find("'corrigir o login'") != std::string::npos;
    EXPECT_NE(typed, asArgument) << id << ": the task goes exactly one way\n" << result.out;
  }
}

TEST_F(PlanCommand, ProviderEnvironmentShowsReferencesNeverValues) {
  auto result = plan({"-a", "claude", "-p", "openrouter", "-m", "z-ai/glm-5", "x"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The whole output is compared, so an extra variable, a changed order or a printed key would
  // fail too. The task `x` needs no quotes and is shown bare.
  EXPECT_EQ(withUuidsMarked(result.out),
            "comando:\n"
            "  claude --model z-ai/glm-5 --session-id <uuid> x\n"
            "ambiente:\n"
            "  ANTHROPIC_API_KEY = (vazio)\n"
            "  ANTHROPIC_AUTH_TOKEN = chaveiro do sistema zunta/openrouter\n"
            "  ANTHROPIC_BASE_URL = https://openrouter.ai/api\n"
            "  CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY = 1\n");

  userFile("providers.toml", "[providers.mine]\nenv = { TOKEN = \"env:MY_SECRET\" }\n");
  // MY_SECRET really is set for this run, so a plan that resolved the reference would have the
  // value at hand to print. Both output streams are searched for it.
  result = plan({"-a", "codex", "-p", "mine"}, {.env = {{"MY_SECRET", "sk-very-secret"}}});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("  TOKEN = $MY_SECRET\n"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("sk-very-secret"), std::string::npos);
  EXPECT_EQ(result.err.find("sk-very-secret"), std::string::npos);

  // the agent's own variables take the same references
  userFile("agents.toml",
           "[agents.codex]\nenv = { ANTHROPIC_API_KEY = \"keychain:zunta/anthropic\", T = \"env:MY_SECRET\" "
           "}\n");
  // No provider is given here, so the references can only come from the agent's own `env`. The two
  // lines are searched for as one string, which also fixes their order.
  result = plan({"-a", "codex"}, {.env = {{"MY_SECRET", "sk-very-secret"}}});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("  ANTHROPIC_API_KEY = chaveiro do sistema zunta/anthropic\n  T = $MY_SECRET\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.out.find("sk-very-secret"), std::string::npos);
}

TEST_F(PlanCommand, ArgumentsAreQuotedForAShell) {
  // Each argument tries one quoting case: an empty string, plain words, a slash that needs no
  // quotes, a single quote, a semicolon and a dollar sign. The task replaces `{prompt}` and has to
  // stay one argument despite its spaces.
  userFile("agents.toml",
           "[agents.fake]\ncmd = \"zunta-missing-agent-xyz\"\nargs = [\"\", \"--model\", \"z-ai/glm-5\", "
           "\"it's\", "
           "\"a;b\", \"$HOME\"]\nprompt = [\"{prompt}\"]\n");
  auto result = plan({"-a", "fake", "corrigir o login"});
  ASSERT_EQ(result.status, 0) << result.err;
  // A single quote cannot stand inside single quotes, so `it's` is printed as `'it'\''s'`: close
  // the quotes, add an escaped quote, open them again. The backslash is doubled here just for the
  // C++ literal.
  EXPECT_EQ(result.out,
            "comando:\n"
            "  zunta-missing-agent-xyz '' --model z-ai/glm-5 'it'\\''s' 'a;b' '$HOME' 'corrigir o login'\n");
  // A missing program is only a warning, with the fallback install hint.
  EXPECT_EQ(
      result.err,
      "aviso: zunta-missing-agent-xyz não foi encontrado no PATH. Instalar: veja a documentação do agente\n");
}

TEST_F(PlanCommand, ModesAndTypedPrompt) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The first case gives both --resume and --continue: the id wins and the other option leaves no
  // trace. With aider the task is absent from the command and listed as text to type.
  for (const Case& c : {
           Case{{"-a", "claude", "--resume", "abc", "--continue"}, "comando:\n  claude --resume abc\n"},
           Case{{"-a", "claude", "--continue"}, "comando:\n  claude --continue\n"},
           Case{{"-a", "codex", "-m", "gpt-x"}, "comando:\n  codex --no-daemon --model gpt-x\n"},
           Case{{"-a", "aider", "corrigir o login"},
                "comando:\n  aider\ndigitado no terminal depois de abrir:\n  corrigir o login\n"},
       }) {
    auto result = plan(c.args);
    // stderr is not compared, because it depends on which of these agents are installed on the
    // machine.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

// The command line a start runs: a new session's own conversation id, the forms of resume and continue;
// what cannot reach the command line is said.
TEST_F(PlanCommand, ShowsWhatAStartRunsOrSaysWhatItLeavesOut) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  };
  for (const Case& c : {
           Case{{"-a", "copilot", "t"}, "comando:\n  copilot --session-id <uuid> -i t\n", ""},
           Case{{"-a", "claude", "--resume", "abc"}, "comando:\n  claude --resume abc\n", ""},
           Case{
               {"-a", "cn", "--resume", "NID", "t"},
               "comando:\n  cn t\n",
               "aviso: o agente cn não tem opção de retomar uma conversa pelo id; o id NID não será usado\n"},
           Case{{"-a", "claude", "--resume", "a;b"},
                "comando:\n  claude\n",
                "aviso: o id de conversa a;b não pode ir numa linha de comando; ele não será usado\n"},
           Case{{"-a", "opencode", "--continue"},
                "comando:\n  opencode\n",
                "aviso: o agente opencode não tem opção de continuar a última conversa; o comando abre uma "
                "conversa nova\n"},
           Case{{"-a", "amp", "--continue"}, "comando:\n  amp threads continue --last\n", ""},
           Case{{"-a", "letta", "--continue"}, "comando:\n  letta\n", ""},
           Case{{"-a", "letta"}, "comando:\n  letta --new\n", ""},
       }) {
    // With this PATH no agent program can be found through it, so the not-found warning is
    // expected in each case whatever the machine has installed.
    auto result = plan(c.args, {.env = {{"PATH", "/nonexistent"}}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(withUuidsMarked(result.out), c.out);
    // The program is not on that PATH: its warning comes last.
    EXPECT_EQ(result.err.substr(0, result.err.find("aviso: " + c.args[1] + " não foi encontrado")), c.err);
  }
  // Each plan shows a conversation id of its own, as each new session gets one.
  EXPECT_NE(plan({"-a", "copilot"}).out, plan({"-a", "copilot"}).out);
}

// A model that no argument group and no variable carries is left out of the command line: said so.
TEST_F(PlanCommand, AModelWithNoWayToTheAgentIsWarned) {
  // `inline` can take a model through the placeholder in its arguments alone, and `bare` has no
  // way to take one. They cover both outcomes without relying on the catalog.
  userFile("agents.toml",
           "[agents.inline]\ncmd = \"sh\"\nargs = [\"--llm={model}\"]\n"
           "[agents.bare]\ncmd = \"sh\"\n");
  // Written for droid and used as a template: the loop copies it and puts the case's own agent in
  // place of that name.
  const std::string dropped =
      "aviso: o agente droid não tem opção de modelo; o modelo glm-5 não será usado\n";
  struct Case {
    std::vector<std::string> args;
    bool warned;
  };
  for (const Case& c :
       {Case{{"-a", "droid", "-m", "glm-5"}, true}, Case{{"-a", "bare", "-m", "glm-5"}, true},
        Case{{"-a", "droid"}, false}, Case{{"-a", "claude", "-m", "glm-5"}, false},  // its model group
        Case{{"-a", "opencode", "-m", "glm-5"}, false},                              // its model variable
        Case{{"-a", "inline", "-m", "glm-5"}, false}}) {  // a placeholder in its arguments
    auto result = plan(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string& agent = c.args[1];
    std::string warning = dropped;
    warning.replace(warning.find("droid"), 5, agent);
    // Comparing the two booleans checks both directions: the warning must appear where it is
    // expected and must be missing where the model has a way in.
    EXPECT_EQ(result.err.find(warning) != std::string::npos, c.warned) << agent << ": " << result.err;
    // A warned model must also be gone from the plan itself, or the warning would contradict the
    // command shown.
    if (c.warned) {
      EXPECT_EQ(result.out.find("glm-5"), std::string::npos) << result.out;
    }
  }
}

TEST_F(PlanCommand, CompressorSectionAndItsWarningFirst) {
  // The user's entry gives just `cmd` and `install`, yet the expected command still has
  // `--session-id`: the other fields keep their catalog values.
  userFile("agents.toml", "[agents.claude]\ncmd = \"zunta-missing-claude\"\ninstall = \"instale-me\"\n");
  auto result = plan({"-a", "claude", "--compressor", "headroom"}, {.env = {{"PATH", "/nonexistent"}}});
  ASSERT_EQ(result.status, 0) << result.err;
  // `{port}` and `{stats}` stay as placeholders, since a plan starts no proxy and has no port or
  // file to name. In the command line they are quoted for the shell; in the environment value the
  // port is shown as it is.
  EXPECT_EQ(withUuidsMarked(result.out),
            "comando:\n"
            "  zunta-missing-claude --session-id <uuid>\n"
            "ambiente:\n"
            "  ANTHROPIC_BASE_URL = http://127.0.0.1:{port}\n"
            "compressor (Headroom), iniciado antes do agente numa porta livre:\n"
            "  headroom proxy --host 127.0.0.1 --port '{port}' --request-timeout-seconds 3000 --log-file "
            "'{stats}'\n"
            "  DO_NOT_TRACK = 1\n"
            "  HEADROOM_BEACON = off\n");
  std::string agentWarning = "aviso: zunta-missing-claude não foi encontrado no PATH. Instalar: instale-me\n";
  // This has to be an ASSERT: the subtraction below is unsigned and would wrap around if stderr
  // were shorter than the warning.
  ASSERT_TRUE(result.err.ends_with(agentWarning)) << result.err;
  std::string proxyWarning = result.err.substr(0, result.err.size() - agentWarning.size());
  // The proxy may be installed on this machine; when it is not, its warning comes first.
  if (!proxyWarning.empty()) {
    EXPECT_EQ(proxyWarning,
              "aviso: headroom não foi encontrado no PATH. Instalar: uv tool install --python 3.13 "
              "\"headroom-ai[proxy]\"\n");
  }
}

TEST_F(PlanCommand, ErrorsPrintNothingOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // Each refusal comes with status 1 and an exact message. The first three cases name something
  // unknown; the last two use known names that do not go together.
  for (const Case& c : {
           Case{{"-a", "nope"}, 1, "Error: Agente desconhecido: nope\n"},
           Case{{"-a", "claude", "-p", "nope"}, 1, "Error: Provider desconhecido: nope\n"},
           Case{{"-a", "claude", "--compressor", "nope"}, 1, "Error: Compressor desconhecido: nope\n"},
           Case{{"-a", "shell", "-p", "openrouter"},
                1,
                "Error: O provider openrouter não está liberado para o agente shell (campo agents)\n"},
           Case{{"-a", "opencode", "--compressor", "headroom"},
                1,
                "Error: O compressor headroom não tem configuração para o agente opencode\n"},
       }) {
    auto result = plan(c.args);
    EXPECT_EQ(result.status, c.status) << c.args[1];
    EXPECT_EQ(result.err, c.message);
    EXPECT_EQ(result.out, "");
  }
  // A task without an agent is a usage error, with status 64 instead of 1. Its wording is left
  // unchecked.
  auto missing = plan({"x"});
  EXPECT_EQ(missing.status, 64);
  EXPECT_EQ(missing.out, "");
}

}  // namespace
}  // namespace zunta::testing
