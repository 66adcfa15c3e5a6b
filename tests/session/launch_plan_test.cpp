/*
 * Checks how a LaunchRequest becomes a LaunchPlan: the command line, the environment map, the text
 * left to be typed and, at the end, the resolved secrets. Requests start from the default
 * catalogue and go through LaunchPlan::build with a fixed environment, so the results do not
 * depend on the machine. A golden table compares complete plans across agents and start modes. The
 * tests after it take up the provider check, model prefixes, the layering of environment values
 * and the helpers that expand argument groups and merge JSON. Secret references stay unresolved in
 * the plan until resolvedEnvironment is called with a store.
 */
#include "session/launch_plan.h"

#include <gtest/gtest.h>

#include "config/zunta_config.h"
#include "foundation/config_error.h"
#include "foundation/secret_store.h"

namespace zunta::session {
namespace {

using foundation::SecretValue;
using Args = std::vector<std::string>;
using Env = std::map<std::string, SecretValue>;
using Mode = LaunchRequest::Mode;

// Loaded on first use and then shared by the tests. No user texts are given, so the golden command
// lines follow the built-in agent and provider definitions and must be updated with them. The
// reference is const: a test that needs a changed agent copies it first, as
// EnvironmentLayersLaterWins does.
const config::ZuntaConfig& catalog() {
  static const config::ZuntaConfig config = config::ZuntaConfig::load(config::UserTexts{});
  return config;
}

// SHELL supplies the program of the shell agent and HOME feeds the expansions in
// EnvironmentLayersLaterWins. Neither shows up in an expected env, because the plan holds only
// what the launch adds.
const foundation::Environment kEnvironment{{"SHELL", "/bin/bash"}, {"HOME", "/home/ana"}};

SecretValue lit(std::string text) {
  return SecretValue::literal(std::move(text));
}
// The openrouter cases expect this reference itself; building a plan involves no secret store.
const SecretValue kOpenRouterKey = SecretValue::keychain("zunta", "openrouter");

// Sets just the agent and the mode, so whatever else a golden case expects comes from the fields
// it fills in or from the catalogue.
LaunchRequest request(const std::string& agent, Mode mode = Mode::fresh()) {
  return LaunchRequest{.agent = catalog().agent(agent), .mode = std::move(mode)};
}

// make is a function rather than a finished request, so the catalogue is read when the test runs
// and not while the table is being set up.
struct GoldenCase {
  std::string name;
  std::function<LaunchRequest()> make;
  Args argv;
  Env env;
  // Prompt text the plan leaves to be typed into the running agent. It is nullopt when the prompt
  // already sits in argv or when there is none.
  std::optional<std::string> pendingKeys;
};

class LaunchGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(LaunchGolden, BuildsTheExactCommandLineAndEnvironment) {
  const GoldenCase& c = GetParam();
  LaunchPlan plan = LaunchPlan::build(c.make(), kEnvironment);
  EXPECT_EQ(plan.argv, c.argv);
  EXPECT_EQ(plan.env, c.env);
  EXPECT_EQ(plan.pendingKeys, c.pendingKeys);
  // No case asks for a compressor or for delivery through files, so both must stay empty.
  EXPECT_TRUE(plan.files.empty());
  EXPECT_FALSE(plan.proxy.has_value());
}

// Each value carries its own TOML quotes, since codex parses the right side of an override as
// TOML. env_key names the variable that holds the key; the key itself stays off the command line.
const Args kCodexOpenRouterArgs{"-c", R"(model_provider="openrouter")",
                                "-c", R"(model_providers.openrouter.name="OpenRouter")",
                                "-c", R"(model_providers.openrouter.base_url="https://openrouter.ai/api/v1")",
                                "-c", R"(model_providers.openrouter.env_key="OPENROUTER_API_KEY")",
                                "-c", R"(model_providers.openrouter.wire_api="responses")"};

// Lets the shared provider block sit in the middle of an expected command line, as in
// codex_openrouter_resume.
Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// argv is compared element by element, so these cases fix the order as well as the content. An
// argument group whose value is absent disappears whole, flag included: claude without a new id
// gets no --session-id, and a request without a sessionId adds no ZUNTA_SESSION_ID.
INSTANTIATE_TEST_SUITE_P(
    CatalogAgents, LaunchGolden,
    testing::Values(GoldenCase{"claude_fresh_session",
                               [] {
                                 // Fills nearly all inputs at once to fix their order: hook
                                 // arguments, MCP arguments, model, new conversation id, then the
                                 // prompt. The prompt is one element with its spaces, because argv
                                 // is not passed through shell quoting.
                                 LaunchRequest r = request("claude");
                                 r.model = "sonnet";
                                 r.prompt = "corrigir o login";
                                 r.sessionId = "s-1";
                                 r.newNativeId = "0b5e-11";
                                 r.hookArgs = {"--settings", "{}"};
                                 r.mcp.args = {"--mcp-config", "{\"mcpServers\":{}}"};
                                 r.mcp.env.insert_or_assign("ZUNTA_MCP_DOCS_TOKEN",
                                                            SecretValue::keychain("zunta", "docs"));
                                 return r;
                               },
                               {"claude", "--settings", "{}", "--mcp-config", "{\"mcpServers\":{}}",
                                "--model", "sonnet", "--session-id", "0b5e-11", "corrigir o login"},
                               {{"ZUNTA_MCP_DOCS_TOKEN", SecretValue::keychain("zunta", "docs")},
                                {"ZUNTA_SESSION_ID", lit("s-1")}},
                               std::nullopt},
                    GoldenCase{"claude_fresh_without_assigned_id",
                               [] {
                                 LaunchRequest r = request("claude");
                                 r.prompt = "x";
                                 return r;
                               },
                               {"claude", "x"},
                               {},
                               std::nullopt},
                    GoldenCase{"claude_openrouter",
                               [] {
                                 // claude takes the chosen model unchanged, without the
                                 // openrouter/ prefix that opencode and aider get. The provider
                                 // works through environment variables alone and adds no argument.
                                 LaunchRequest r = request("claude");
                                 r.provider = catalog().provider("openrouter");
                                 r.model = "~anthropic/claude-sonnet-latest";
                                 r.prompt = "x";
                                 return r;
                               },
                               {"claude", "--model", "~anthropic/claude-sonnet-latest", "x"},
                               {{"ANTHROPIC_API_KEY", lit("")},
                                {"ANTHROPIC_AUTH_TOKEN", kOpenRouterKey},
                                {"ANTHROPIC_BASE_URL", lit("https://openrouter.ai/api")},
                                {"CLAUDE_CODE_ENABLE_GATEWAY_MODEL_DISCOVERY", lit("1")}},
                               std::nullopt},
                    GoldenCase{"claude_resume",
                               [] { return request("claude", Mode::resume("abc-1")); },
                               {"claude", "--resume", "abc-1"},
                               {},
                               std::nullopt},
                    GoldenCase{"claude_fork",
                               [] { return request("claude", Mode::fork("abc-1")); },
                               {"claude", "--resume", "abc-1", "--fork-session"},
                               {},
                               std::nullopt},
                    GoldenCase{"claude_continue",
                               [] { return request("claude", Mode::continueLast()); },
                               {"claude", "--continue"},
                               {},
                               std::nullopt},
                    // An id that could smuggle a path or an option is no id: its group is left out.
                    GoldenCase{"claude_resume_unsafe_id",
                               [] { return request("claude", Mode::resume("../x")); },
                               {"claude"},
                               {},
                               std::nullopt},
                    GoldenCase{"claude_option_like_new_id",
                               [] {
                                 // The check also covers the id assigned to a new conversation,
                                 // not just one to resume: left in, this value would be read by
                                 // claude as an option.
                                 LaunchRequest r = request("claude");
                                 r.newNativeId = "--dangerously-skip-permissions";
                                 return r;
                               },
                               {"claude"},
                               {},
                               std::nullopt},
                    GoldenCase{"codex_openrouter_resume",
                               [] {
                                 // The provider overrides and the model come before the resume
                                 // subcommand and its id.
                                 LaunchRequest r = request("codex", Mode::resume("019a-77"));
                                 r.provider = catalog().provider("openrouter");
                                 r.model = "z-ai/glm-5.3";
                                 return r;
                               },
                               concat({{"codex", "--no-daemon"},
                                       kCodexOpenRouterArgs,
                                       {"--model", "z-ai/glm-5.3", "resume", "019a-77"}}),
                               {{"OPENROUTER_API_KEY", kOpenRouterKey}},
                               std::nullopt},
                    GoldenCase{"codex_fork_uses_resume_group",
                               [] { return request("codex", Mode::fork("019a-77")); },
                               {"codex", "--no-daemon", "resume", "019a-77"},
                               {},
                               std::nullopt},
                    GoldenCase{"codex_continue",
                               [] { return request("codex", Mode::continueLast()); },
                               {"codex", "--no-daemon", "resume", "--last"},
                               {},
                               std::nullopt},
                    GoldenCase{"opencode_openrouter_listed_model",
                               [] {
                                 // opencode receives its model through a JSON document in the
                                 // environment, not through argv. The provider prefix is put in
                                 // front, so z-ai/glm-5.3 becomes openrouter/z-ai/glm-5.3.
                                 LaunchRequest r = request("opencode");
                                 r.provider = catalog().provider("openrouter");
                                 r.model = "z-ai/glm-5.3";
                                 r.prompt = "corrigir o login";
                                 return r;
                               },
                               {"opencode", "--prompt", "corrigir o login"},
                               {{"OPENCODE_CONFIG_CONTENT", lit(R"({"model":"openrouter/z-ai/glm-5.3"})")},
                                {"OPENROUTER_API_KEY", kOpenRouterKey}},
                               std::nullopt},
                    // The model joins the MCP configuration already held in the same variable.
                    GoldenCase{"opencode_model_merges_into_mcp_document",
                               [] {
                                 // Simply overwriting the variable would lose the servers. With no
                                 // provider chosen, the model gets no prefix.
                                 LaunchRequest r = request("opencode");
                                 r.model = "anthropic/claude-sonnet";
                                 r.mcp.env.insert_or_assign("OPENCODE_CONFIG_CONTENT",
                                                            lit(R"({"mcp":{"a":{"enabled":true}}})"));
                                 return r;
                               },
                               {"opencode"},
                               {{"OPENCODE_CONFIG_CONTENT",
                                 lit(R"({"mcp":{"a":{"enabled":true}},"model":"anthropic/claude-sonnet"})")}},
                               std::nullopt},
                    GoldenCase{"shell_terminal",
                               [] {
                                 // The command is the SHELL value from kEnvironment. The worktree
                                 // is set but changes neither argv nor env.
                                 LaunchRequest r = request("shell");
                                 r.sessionId = "s-2";
                                 r.worktree = "/w";
                                 return r;
                               },
                               {"/bin/bash"},
                               {{"ZUNTA_SESSION_ID", lit("s-2")}},
                               std::nullopt},
                    GoldenCase{"aider_types_the_prompt",
                               [] {
                                 // aider gets no prompt argument, so the text comes back in
                                 // pendingKeys. The model "y" becomes "openrouter/y".
                                 LaunchRequest r = request("aider");
                                 r.provider = catalog().provider("openrouter");
                                 r.model = "y";
                                 r.prompt = "corrigir o login";
                                 return r;
                               },
                               {"aider", "--model", "openrouter/y"},
                               {{"OPENROUTER_API_KEY", kOpenRouterKey}},
                               std::string("corrigir o login")},
                    GoldenCase{"aider_continue_with_empty_prompt",
                               [] {
                                 // Empty strings count as unset: no --model pair is added, and
                                 // pendingKeys is nullopt rather than an empty text to type.
                                 LaunchRequest r = request("aider", Mode::continueLast());
                                 r.prompt = "";
                                 r.model = "";
                                 return r;
                               },
                               {"aider", "--restore-chat-history"},
                               {},
                               std::nullopt}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

// build must throw rather than plan a launch that quietly ignores the provider. The kind gives
// callers the cause, and the text names the provider, the agent and the configuration field
// concerned.
TEST(LaunchPlanBuild, ProviderThatDoesNotServeTheAgentFails) {
  LaunchRequest r = request("shell");
  r.provider = catalog().provider("openrouter");
  try {
    LaunchPlan::build(r, kEnvironment);
    FAIL() << "expected providerNotForAgent";
  } catch (const config::ConfigError& error) {
    EXPECT_EQ(error.kind(), config::ConfigError::Kind::providerNotForAgent);
    EXPECT_STREQ(error.what(), "O provider openrouter não está liberado para o agente shell (campo agents)");
  }
}

TEST(LaunchPlanBuild, ModelPrefixRules) {
  // A model id found in models is a complete provider id and gets the prefix even if it seems to
  // have it: "p/x" becomes "p/p/x". An id outside the list is prefixed only when needed, so "p/y"
  // stays and "y" becomes "p/y".
  config::ProviderDefinition provider{.id = "p", .name = "p", .models = {"p/x"}};
  provider.variants["aider"] = config::ProviderVariant{.modelPrefix = "p/"};
  struct Case {
    std::string chosen, expected;
  };
  for (const Case& c : {Case{"p/x", "p/p/x"}, Case{"p/y", "p/y"}, Case{"y", "p/y"}}) {
    LaunchRequest r = request("aider");
    r.provider = provider;
    r.model = c.chosen;
    EXPECT_EQ(LaunchPlan::build(r, kEnvironment).argv, (Args{"aider", "--model", c.expected})) << c.chosen;
  }
}

// The layers run from agent to provider to MCP to session. B is set by agent and provider and ends
// as "provider"; C is set by provider and MCP and ends as the MCP reference; ZUNTA_SESSION_ID ends
// as the request's s-9 although the agent defines it too.
TEST(LaunchPlanBuild, EnvironmentLayersLaterWins) {
  config::AgentDefinition agent = catalog().agent("claude");
  // The double space checks that a run of blanks separates words without creating an empty
  // argument, and $HOME is expanded from the environment passed to build.
  agent.cmd = "$HOME/bin/claude  --x";
  // Agent values are plain strings, so the prefix decides the type: "keychain:zunta/anthropic" and
  // "env:MEU_TOKEN" become references, and other text becomes a literal.
  agent.env = {{"A", "agent"},
               {"B", "${HOME}/b"},
               {"K", "keychain:zunta/anthropic"},
               {"V", "env:MEU_TOKEN"},
               {"ZUNTA_SESSION_ID", "agent"}};
  config::ProviderDefinition provider{.id = "p", .name = "p"};
  provider.env = {{"B", lit("provider")}, {"C", SecretValue::environment("TOKEN")}};
  LaunchRequest r{.agent = agent, .provider = provider, .mode = Mode::fresh(), .sessionId = "s-9"};
  r.mcp.env.insert_or_assign("C", SecretValue::keychain("zunta", "mcp"));
  LaunchPlan plan = LaunchPlan::build(r, kEnvironment);
  EXPECT_EQ(plan.argv, (Args{"/home/ana/bin/claude", "--x"}));
  // a quoted program path keeps its spaces, and counts as one word before the groups
  r.agent.cmd = "'/opt/a b/claude' --x";
  EXPECT_EQ(LaunchPlan::build(r, kEnvironment).argv, (Args{"/opt/a b/claude", "--x"}));
  // the agent's references stay references until the agent starts
  EXPECT_EQ(plan.env, (Env{{"A", lit("agent")},
                           {"B", lit("provider")},
                           {"C", SecretValue::keychain("zunta", "mcp")},
                           {"K", SecretValue::keychain("zunta", "anthropic")},
                           {"V", SecretValue::environment("MEU_TOKEN")},
                           {"ZUNTA_SESSION_ID", lit("s-9")}}));
}

TEST(LaunchPlanGroups, ExpandsPlaceholdersOrDropsTheGroup) {
  // The model value contains a placeholder itself, to reveal a second expansion pass. worktree is
  // present but empty, which differs from being absent, and new_id is absent.
  std::map<std::string, std::string> values{{"model", "m{prompt}"}, {"native_id", "n"}, {"worktree", ""}};
  struct Case {
    Args group, expected;
  };
  // new_id and other are both missing from the map yet behave differently: new_id is a name
  // expandGroup recognises, so its missing value empties the group, while other is kept as
  // ordinary text, like lone or doubled braces. An empty value still counts as a value, so
  // worktree yields "--cwd=".
  for (const Case& c : {
           Case{{"--model", "{model}"}, {"--model", "m{prompt}"}},  // values are not scanned again
           Case{{"--resume", "{native_id}", "{new_id}"}, {}},       // one missing value drops all
           Case{{"{other}", "{}", "{", "a{b", "{{model}}"}, {"{other}", "{}", "{", "a{b", "{{model}}"}},
           Case{{"--cwd={worktree}"}, {"--cwd="}},
           Case{{"x{model}y{native_id}z"}, {"xm{prompt}ynz"}},
           Case{{}, {}},
       })
    EXPECT_EQ(LaunchPlan::expandGroup(c.group, values), c.expected);
}

TEST(LaunchPlanJson, MergesTheModelIntoAnObjectOrStartsAnew) {
  EXPECT_EQ(LaunchPlan::mergeJSON(std::nullopt, "model", "a/b"), R"({"model":"a/b"})");
  // The other members of the object survive, the old model is replaced, and the keys come out
  // sorted.
  EXPECT_EQ(LaunchPlan::mergeJSON(lit(R"({"z":1,"model":"old","a":[true]})"), "model", "new"),
            R"({"a":[true],"model":"new","z":1})");
  // An array or unreadable text has no members to keep, so the result is a new object holding only
  // the model.
  EXPECT_EQ(LaunchPlan::mergeJSON(lit("[1]"), "model", "m"), R"({"model":"m"})");
  EXPECT_EQ(LaunchPlan::mergeJSON(lit("not json"), "model", "m"), R"({"model":"m"})");
  // The text behind a keychain reference is not known at this stage, so there is nothing to merge
  // into and the reference gives way to the new document.
  EXPECT_EQ(LaunchPlan::mergeJSON(SecretValue::keychain("s", "a"), "model", "m"), R"({"model":"m"})");
}

TEST(LaunchPlanSecrets, ResolvesAtTheLastMoment) {
  // The secret goes in as value, service, account; the last two together form the
  // "zunta/openrouter" reference that kOpenRouterKey stands for.
  foundation::InMemorySecretStore store;
  store.write("sk-123", "zunta", "openrouter");
  LaunchPlan plan;
  // One entry per kind of value, plus an environment reference whose variable is not set. That one
  // resolves to an empty string instead of failing.
  plan.env = {{"L", lit("plain")},
              {"E", SecretValue::environment("TOKEN")},
              {"U", SecretValue::environment("UNSET")},
              {"K", kOpenRouterKey}};
  auto resolved = plan.resolvedEnvironment(store, {{"TOKEN", "t"}});
  EXPECT_EQ(resolved,
            (std::map<std::string, std::string>{{"E", "t"}, {"K", "sk-123"}, {"L", "plain"}, {"U", ""}}));

  plan.env.insert_or_assign("M", SecretValue::keychain("zunta", "missing"));
  try {
    // The environment is empty here, so TOKEN is unset as well. Only the keychain entry without a
    // stored secret may stop the launch.
    plan.resolvedEnvironment(store, {});
    FAIL() << "expected a missing secret";
  } catch (const foundation::SecretError& error) {
    EXPECT_EQ(error.kind(), foundation::SecretError::Kind::missing);
    // The error carries service and account, enough to tell which secret has to be stored.
    EXPECT_EQ(error.reference(), "zunta/missing");
  }
}

}  // namespace
}  // namespace zunta::session
