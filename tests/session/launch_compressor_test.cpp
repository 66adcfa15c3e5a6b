/*
 * Checks how a launch plan is rerouted through a compressor, a local proxy between the agent and
 * its provider. Building the plan points the agent at the proxy, by variable or by argument, and
 * hands the address it used before to the proxy as its upstream. The port and stats path stay as
 * placeholders until binding fills them in. The first tests use the built-in catalog, the later
 * ones call the routing step directly with a hand-made compressor to reach the edges of its rules.
 */
#include <gtest/gtest.h>

#include "config/zunta_config.h"
#include "foundation/config_error.h"
#include "session/launch_plan.h"

namespace zunta::session {
namespace {

using foundation::SecretValue;
using Args = std::vector<std::string>;
using Env = std::map<std::string, SecretValue>;
using Mode = LaunchRequest::Mode;

// Loaded once, with no user texts, so the expectations rest on the built-in definitions alone. The
// tests share this object and change only copies of it.
const config::ZuntaConfig& catalog() {
  static const config::ZuntaConfig config = config::ZuntaConfig::load(config::UserTexts{});
  return config;
}

SecretValue lit(std::string text) {
  return SecretValue::literal(std::move(text));
}

// The proxy's arguments as built, before binding: {port} and {stats} must still be there. Cases
// with an upstream append to this list.
const Args kHeadroom{
    "headroom", "proxy",      "--host", "127.0.0.1", "--port", "{port}", "--request-timeout-seconds",
    "3000",     "--log-file", "{stats}"};

Args concat(std::initializer_list<Args> parts) {
  Args out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Without a provider the agent runs on its own account. The fixed model puts "--model m" at the
// end of the expected arguments, which shows where routing inserts its own.
LaunchPlan plan(const std::string& agent, const std::optional<std::string>& provider) {
  LaunchRequest r{.agent = catalog().agent(agent), .mode = Mode::fresh()};
  if (provider) r.provider = catalog().provider(*provider);
  r.model = "m";
  r.compressor = catalog().compressor("headroom");
  return LaunchPlan::build(r, {});
}

struct RoutingCase {
  // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
  // digits and underscores.
  std::string name;
  std::string agent;
  std::optional<std::string> provider;
  Args argv;
  // Empty when the address travels in an argument instead; argv then carries the whole check.
  std::optional<std::string> urlVariable;  // the agent variable that must carry the proxy address
  Args proxyArgv;
};

class CompressorRouting : public testing::TestWithParam<RoutingCase> {};

TEST_P(CompressorRouting, PointsTheAgentAtTheProxyAndTheProxyUpstream) {
  const RoutingCase& c = GetParam();
  LaunchPlan p = plan(c.agent, c.provider);
  EXPECT_EQ(p.argv, c.argv);
  if (c.urlVariable) {
    EXPECT_EQ(p.env.at(*c.urlVariable), lit("http://127.0.0.1:{port}"));
  }
  // Must be an ASSERT, since the lines below dereference the proxy.
  ASSERT_TRUE(p.proxy.has_value());
  EXPECT_EQ(p.proxy->id, "headroom");
  EXPECT_EQ(p.proxy->name, "Headroom");
  EXPECT_EQ(p.proxy->argv, c.proxyArgv);
  // The whole map is compared, so a provider variable leaking into the proxy's environment would
  // fail here.
  EXPECT_EQ(p.proxy->env,
            (std::map<std::string, std::string>{{"DO_NOT_TRACK", "1"}, {"HEADROOM_BEACON", "off"}}));
  EXPECT_EQ(p.proxy->install,
            std::optional<std::string>(R"(uv tool install --python 3.13 "headroom-ai[proxy]")"));
}

INSTANTIATE_TEST_SUITE_P(
    Headroom, CompressorRouting,
    testing::Values(
        // An address variable: the provider's address becomes the upstream.
        RoutingCase{"claude_own_account",
                    "claude",
                    std::nullopt,
                    {"claude", "--model", "m"},
                    "ANTHROPIC_BASE_URL",
                    kHeadroom},
        RoutingCase{"claude_openrouter",
                    "claude",
                    "openrouter",
                    {"claude", "--model", "m"},
                    "ANTHROPIC_BASE_URL",
                    concat({kHeadroom, {"--anthropic-api-url", "https://openrouter.ai/api"}})},
        // No address argument: the default arguments go right after the command word.
        RoutingCase{
            "codex_own_account",
            "codex",
            std::nullopt,
            {"codex", "-c", R"(openai_base_url="http://127.0.0.1:{port}/v1")", "--no-daemon", "--model", "m"},
            std::nullopt,
            kHeadroom},
        // An address argument is rewritten; its value less "/v1" is the upstream.
        RoutingCase{"codex_openrouter",
                    "codex",
                    "openrouter",
                    {"codex", "--no-daemon", "-c", R"(model_provider="openrouter")", "-c",
                     R"(model_providers.openrouter.name="OpenRouter")", "-c",
                     R"(model_providers.openrouter.base_url="http://127.0.0.1:{port}/v1")", "-c",
                     R"(model_providers.openrouter.env_key="OPENROUTER_API_KEY")", "-c",
                     R"(model_providers.openrouter.wire_api="responses")", "--model", "m"},
                    std::nullopt,
                    concat({kHeadroom, {"--openai-api-url", "https://openrouter.ai/api"}})}),
    [](const testing::TestParamInfo<RoutingCase>& info) { return info.param.name; });

TEST(CompressorRoutingFailures, AgentWithoutVariantOrBlockedVariable) {
  try {
    plan("opencode", std::nullopt);
    FAIL() << "expected compressorNotForAgent";
  } catch (const config::ConfigError& error) {
    EXPECT_EQ(error.kind(), config::ConfigError::Kind::compressorNotForAgent);
    EXPECT_STREQ(error.what(), "O compressor headroom não tem configuração para o agente opencode");
  }
  // Blocked by name whatever the value, also an empty literal; the first in list order is named.
  config::ProviderDefinition bedrock{.id = "b", .name = "b"};
  // Vertex is written first and has the only non-empty value, yet the error names Bedrock: neither
  // the order here nor the value decides.
  bedrock.env = {{"CLAUDE_CODE_USE_VERTEX", lit("1")}, {"CLAUDE_CODE_USE_BEDROCK", lit("")}};
  LaunchRequest r{.agent = catalog().agent("claude"), .provider = bedrock, .mode = Mode::fresh()};
  r.compressor = catalog().compressor("headroom");
  try {
    LaunchPlan::build(r, {});
    FAIL() << "expected compressorBlocked";
  } catch (const config::ConfigError& error) {
    EXPECT_EQ(error.kind(), config::ConfigError::Kind::compressorBlocked);
    EXPECT_EQ(error.payload(), (std::vector<std::string>{"headroom", "CLAUDE_CODE_USE_BEDROCK"}));
  }
}

// A hand-made compressor for the edges of the rewrite rules.
config::CompressorDefinition testCompressor(config::CompressorVariant variant) {
  // The double space in the command is deliberate: it must split into "prox" and "serve" with no
  // empty word between them.
  config::CompressorDefinition compressor{
      .id = "c", .name = "C", .cmd = "prox  serve", .args = {"--port", "{port}"}};
  // The key must equal the id set in testAgent, as variants are looked up by agent.
  compressor.variants["a"] = std::move(variant);
  return compressor;
}

config::AgentDefinition testAgent() {
  config::AgentDefinition agent;
  agent.id = "a";
  agent.cmd = "a";
  return agent;
}

TEST(CompressorRoutingRules, UrlVariableWithoutALiteralAddressGivesNoUpstream) {
  config::CompressorVariant variant{
      .url = "http://127.0.0.1:{port}", .urlEnv = "BASE", .upstream = {"--up", "{upstream}"}};
  // Four starting points with no address to read: variable absent, empty literal, environment
  // reference and keychain reference. Each is replaced by the proxy address, and the upstream
  // arguments are left out whole, not passed with an empty value.
  for (std::optional<SecretValue> before : {std::optional<SecretValue>(), std::optional<SecretValue>(lit("")),
                                            std::optional<SecretValue>(SecretValue::environment("BASE_URL")),
                                            std::optional<SecretValue>(SecretValue::keychain("s", "a"))}) {
    LaunchPlan p{.argv = {"a"}};
    if (before) p.env.insert_or_assign("BASE", *before);
    // The last argument is the number of words in the agent's command, after which default
    // arguments are inserted.
    p.route(testCompressor(variant), testAgent(), 1);
    EXPECT_EQ(p.env.at("BASE"), lit("http://127.0.0.1:{port}"));
    EXPECT_EQ(p.argv, (Args{"a"}));  // routed by the variable: no default arguments
    EXPECT_EQ(p.proxy->argv, (Args{"prox", "serve", "--port", "{port}"}));
  }
}

TEST(CompressorRoutingRules, LastMatchingArgumentGivesTheUpstreamAndSlashesGo) {
  config::CompressorVariant variant{.url = "U",
                                    .urlEnv = "BASE",
                                    .urlArg = R"(k\.[a-z]+\.url)",
                                    .defaultArgs = {"--never"},
                                    .upstream = {"--up={upstream}"},
                                    .upstreamStrip = "/v1"};
  LaunchPlan p{.argv = {"a", R"(k.one.url="http://one/v1")", "k.two.url=http://two/v1//", "k.url=x"}};
  p.env.insert_or_assign("BASE", lit("http://from-env"));
  p.route(testCompressor(variant), testAgent(), 1);
  EXPECT_EQ(p.argv, (Args{"a", R"(k.one.url="U")", R"(k.two.url="U")", "k.url=x"}));
  EXPECT_EQ(p.proxy->argv.back(), "--up=http://two");
}

TEST(CompressorRoutingRules, UpstreamWithoutTheStripSuffixKeepsItsText) {
  config::CompressorVariant variant{
      .url = "U", .urlEnv = "BASE", .upstream = {"{upstream}"}, .upstreamStrip = "/v1"};
  LaunchPlan p{.argv = {"a"}};
  p.env.insert_or_assign("BASE", lit("http://h/v2///"));
  p.route(testCompressor(variant), testAgent(), 1);
  EXPECT_EQ(p.proxy->argv.back(), "http://h/v2");
}

TEST(CompressorRoutingRules, BrokenPatternFallsBackToDefaultArgumentsAtTheCommandsEnd) {
  // "(" is not a valid regular expression. It must count as matching nothing, not make the launch
  // fail.
  config::CompressorVariant variant{.url = "U", .urlArg = "(", .defaultArgs = {"-c", "base={url}"}};
  LaunchPlan p{.argv = {"a", "x"}};
  p.route(testCompressor(variant), testAgent(), 5);  // more command words than arguments: at the end
  EXPECT_EQ(p.argv, (Args{"a", "x", "-c", "base=U"}));
}

TEST(CompressorBinding, FillsPortAndStatsEverywhereButTheProxyEnvironment) {
  LaunchRequest r{.agent = catalog().agent("claude"), .mode = Mode::fresh()};
  r.agent.args = {"--x={port}"};
  r.agent.env = {{"ECHO", "at {port}"}};
  // Here "{port}" is the name of a variable to read, not text, so binding must leave it alone. The
  // literal in ECHO is filled even in the middle of its text.
  r.mcp.env.insert_or_assign("REF", SecretValue::environment("{port}"));
  r.compressor = catalog().compressor("headroom");
  // Set on the request's own copy of the compressor, to show that the proxy's environment passes
  // through binding unfilled.
  r.compressor->env["KEEP"] = "{port}";
  LaunchPlan p = LaunchPlan::build(r, {});
  // The first argument replaces {port}, the second {stats}, in the agent's part and in the proxy's
  // arguments alike.
  LaunchPlan bound = p.binding(43210, "/state/run/s.compressor.jsonl");
  EXPECT_EQ(bound.argv, (Args{"claude", "--x=43210"}));
  EXPECT_EQ(bound.env.at("ANTHROPIC_BASE_URL"), lit("http://127.0.0.1:43210"));
  EXPECT_EQ(bound.env.at("ECHO"), lit("at 43210"));
  EXPECT_EQ(bound.env.at("REF"), SecretValue::environment("{port}"));
  EXPECT_EQ(bound.proxy->argv,
            (Args{"headroom", "proxy", "--host", "127.0.0.1", "--port", "43210", "--request-timeout-seconds",
                  "3000", "--log-file", "/state/run/s.compressor.jsonl"}));
  EXPECT_EQ(bound.proxy->env.at("KEEP"), "{port}");

  // A plan with no proxy comes back equal, even where an argument happens to read "{port}".
  LaunchPlan plain{.argv = {"a", "{port}"}};
  EXPECT_EQ(plain.binding(1, "s"), plain);
}

}  // namespace
}  // namespace zunta::session
