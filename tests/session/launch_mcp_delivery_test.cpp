/*
 * Pins the exact arguments and environment variables that McpLaunch::build produces when a list of
 * MCP servers is handed to claude, codex or opencode. Small factories make servers that mix
 * literal and secret values, and a parameterised table compares the whole result per adapter,
 * including the empty list. Literal values are expected inside the configuration text, while a
 * secret shows up there only as a variable name and travels as a SecretValue in the environment
 * map. The other tests take the text helpers one by one (TOML quoting, JSON output, variable
 * naming) and then two secrets that land on one variable name.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "foundation/zunta_error.h"
#include "session/mcp_delivery.h"

namespace zunta::session {
namespace {

using config::McpAdapter;
using config::McpServer;
using foundation::SecretValue;
using Env = std::map<std::string, SecretValue>;

// Mixes one literal and one keychain value in the same env, so a case can show the split:
// LOG_LEVEL stays readable in the configuration and API_TOKEN turns into a reference.
McpServer docsServer() {
  McpServer server;
  server.id = "docs";
  server.name = "docs";
  server.transport = McpServer::Transport::stdio;
  server.command = "npx";
  server.args = {"-y", "docs-mcp"};
  server.env.insert_or_assign("LOG_LEVEL", SecretValue::literal("debug"));
  server.env.insert_or_assign("API_TOKEN", SecretValue::keychain("zunta", "docs"));
  return server;
}

// The remote counterpart of docsServer. The dot in X.Team matters for codex: TOML reads a bare
// dotted key as nested tables, so that header name has to come out quoted while Authorization
// stays bare.
McpServer trackerServer(McpServer::Transport transport = McpServer::Transport::http) {
  McpServer server;
  server.id = "tracker";
  server.name = "tracker";
  server.transport = transport;
  server.url = "https://tracker.example/mcp";
  server.headers.insert_or_assign("X.Team", SecretValue::literal("core"));
  server.headers.insert_or_assign("Authorization", SecretValue::keychain("zunta", "tracker"));
  return server;
}

// Leaves args and env empty to show which fields are written anyway: claude and codex both expect
// an empty args list but no env entry.
McpServer bareStdio(std::string id, std::string command) {
  McpServer server;
  server.id = std::move(id);
  server.transport = McpServer::Transport::stdio;
  server.command = std::move(command);
  return server;
}

// The run folder and session id are fixed and appear in none of the expected results.
McpLaunch build(const std::vector<McpServer>& servers, McpAdapter adapter) {
  return McpLaunch::build(servers, adapter, "/tmp/run", "session-1");
}

// args and env hold the complete expected result, so one extra variable or a changed server order
// fails the case.
struct DeliveryCase {
  std::string name;
  McpAdapter adapter;
  std::vector<McpServer> servers;
  std::vector<std::string> args;
  Env env;
};

class McpDeliveryTable : public testing::TestWithParam<DeliveryCase> {};

// Each adapter in the table takes its configuration through arguments or environment, hence no
// files.
TEST_P(McpDeliveryTable, DeliversServersInTheAdaptersOwnForm) {
  const DeliveryCase& c = GetParam();
  McpLaunch launch = build(c.servers, c.adapter);
  EXPECT_EQ(launch.args, c.args);
  EXPECT_EQ(launch.env, c.env);
  EXPECT_TRUE(launch.files.empty());
}

// Equal to the values set inside the two factories, so the env comparison shows that references
// pass through build unresolved.
const SecretValue docsToken = SecretValue::keychain("zunta", "docs");
const SecretValue trackerToken = SecretValue::keychain("zunta", "tracker");

// The same secret is referred to in three ways. For docs and API_TOKEN, claude writes
// ${ZUNTA_MCP_DOCS_API_TOKEN} and opencode writes {env:ZUNTA_MCP_DOCS_API_TOKEN}, while codex
// lists the plain API_TOKEN in env_vars; its remote headers do use the generated name. JSON keys
// come out sorted, whereas the codex overrides keep the order of the input servers.
INSTANTIATE_TEST_SUITE_P(
    Adapters, McpDeliveryTable,
    testing::Values(
        DeliveryCase{
            "claude_stdio",
            McpAdapter::claude,
            {docsServer()},
            {"--mcp-config",
             R"({"mcpServers":{"docs":{"args":["-y","docs-mcp"],"command":"npx","env":{"API_TOKEN":"${ZUNTA_MCP_DOCS_API_TOKEN}","LOG_LEVEL":"debug"}}}})"},
            {{"ZUNTA_MCP_DOCS_API_TOKEN", docsToken}}},
        DeliveryCase{
            "claude_remote_and_bare",
            McpAdapter::claude,
            {bareStdio("a", "srv"), trackerServer(McpServer::Transport::sse)},
            {"--mcp-config",
             R"({"mcpServers":{"a":{"args":[],"command":"srv"},"tracker":{"headers":{"Authorization":"${ZUNTA_MCP_TRACKER_AUTHORIZATION}","X.Team":"core"},"type":"sse","url":"https://tracker.example/mcp"}}})"},
            {{"ZUNTA_MCP_TRACKER_AUTHORIZATION", trackerToken}}},
        DeliveryCase{
            "codex_stdio_and_remote",
            McpAdapter::codex,
            {docsServer(), trackerServer(), bareStdio("b", "x")},
            {"-c",
             R"(mcp_servers.docs={command="npx",args=["-y","docs-mcp"],env={LOG_LEVEL="debug"},env_vars=["API_TOKEN"]})",
             "-c",
             R"(mcp_servers.tracker={url="https://tracker.example/mcp",http_headers={"X.Team"="core"},env_http_headers={Authorization="ZUNTA_MCP_TRACKER_AUTHORIZATION"}})",
             "-c", R"(mcp_servers.b={command="x",args=[]})"},
            {{"API_TOKEN", docsToken}, {"ZUNTA_MCP_TRACKER_AUTHORIZATION", trackerToken}}},
        DeliveryCase{
            "opencode_stdio_and_remote",
            McpAdapter::opencode,
            {docsServer(), trackerServer()},
            {},
            {{"OPENCODE_CONFIG_CONTENT",
              SecretValue::literal(
                  R"({"mcp":{"docs":{"command":["npx","-y","docs-mcp"],"enabled":true,"environment":{"API_TOKEN":"{env:ZUNTA_MCP_DOCS_API_TOKEN}","LOG_LEVEL":"debug"},"type":"local"},"tracker":{"enabled":true,"headers":{"Authorization":"{env:ZUNTA_MCP_TRACKER_AUTHORIZATION}","X.Team":"core"},"type":"remote","url":"https://tracker.example/mcp"}}})")},
             {"ZUNTA_MCP_DOCS_API_TOKEN", docsToken},
             {"ZUNTA_MCP_TRACKER_AUTHORIZATION", trackerToken}}},
        DeliveryCase{"claude_none", McpAdapter::claude, {}, {}, {}},
        DeliveryCase{"codex_none", McpAdapter::codex, {}, {}, {}},
        DeliveryCase{"opencode_none", McpAdapter::opencode, {}, {}, {}}),
    [](const testing::TestParamInfo<DeliveryCase>& info) { return info.param.name; });

// An empty literal set must leave out its table altogether: no env for gh, and no http_headers
// once X.Team is erased.
TEST(McpDelivery, CodexWithOnlySecretsWritesNoLiteralTables) {
  McpServer local = bareStdio("gh", "gh-mcp");
  // Only the target name GH_TOKEN reaches the argument; the source variable GITHUB_TOKEN stays
  // inside the SecretValue.
  local.env.insert_or_assign("GH_TOKEN", SecretValue::environment("GITHUB_TOKEN"));
  McpServer remote = trackerServer();
  remote.headers.erase("X.Team");
  McpLaunch launch = build({local, remote}, McpAdapter::codex);
  // Two servers give two pairs of "-c" and override, so the overrides sit at indexes 1 and 3. The
  // assertion stops the test before a shorter list is indexed.
  ASSERT_EQ(launch.args.size(), 4u);
  EXPECT_EQ(launch.args[1], R"(mcp_servers.gh={command="gh-mcp",args=[],env_vars=["GH_TOKEN"]})");
  EXPECT_EQ(
      launch.args[3],
      R"(mcp_servers.tracker={url="https://tracker.example/mcp",env_http_headers={Authorization="ZUNTA_MCP_TRACKER_AUTHORIZATION"}})");
}

TEST(McpDelivery, TomlTextIsEscapedAsBasicStrings) {
  EXPECT_EQ(McpLaunch::tomlString("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(McpLaunch::tomlString("l1\nl2\tx\r\b\f"), R"("l1\nl2\tx\r\b\f")");
  EXPECT_EQ(McpLaunch::tomlString(std::string("\x01\x1f\x7f", 3)), R"("\u0001\u001F\u007F")");
  EXPECT_EQ(McpLaunch::tomlString("ação"), "\"ação\"");
  // A newline in a value must not end the override early and smuggle in another key.
  McpServer server = bareStdio("s", "run");
  server.args = {"x\"]\ninjected=true"};
  McpLaunch launch = build({server}, McpAdapter::codex);
  // The quote and the newline each come out as a backslash sequence, so the whole value remains
  // one element of args.
  EXPECT_EQ(launch.args[1], R"(mcp_servers.s={command="run",args=["x\"]\ninjected=true"]})");
}

// Letters, digits, underscore and hyphen stay bare. The dot, the space, the accented letter and
// the empty name need quotes, because TOML 1.0 accepts none of them as a bare key.
TEST(McpDelivery, TomlKeysAreBareOnlyForSafeNames) {
  EXPECT_EQ(McpLaunch::tomlKey("X-Team"), "X-Team");
  EXPECT_EQ(McpLaunch::tomlKey("API_TOKEN"), "API_TOKEN");
  EXPECT_EQ(McpLaunch::tomlKey("X.Team"), "\"X.Team\"");
  EXPECT_EQ(McpLaunch::tomlKey("a b"), "\"a b\"");
  EXPECT_EQ(McpLaunch::tomlKey("chavé"), "\"chavé\"");
  EXPECT_EQ(McpLaunch::tomlKey(""), "\"\"");
}

TEST(McpDelivery, JsonEscapesWhatJsonRequiresOnly) {
  nlohmann::json value = {{"b", "a/b \"q\" \\ ção"}, {"a", true}};
  EXPECT_EQ(McpLaunch::json(value), R"({"a":true,"b":"a/b \"q\" \\ ção"})");
  // The byte 0xff cannot occur in UTF-8, and nlohmann's dump throws on it by default. Here the
  // whole document is expected to fall back to an empty object.
  EXPECT_EQ(McpLaunch::json(nlohmann::json{{"k", std::string("\xff")}}), "{}");
}

// Letters are upper-cased, including é to É, and the hyphen and the dot both become underscores.
// Different names can therefore meet in one variable, which the next test relies on.
TEST(McpDelivery, VariableNamesKeepUnicodeLettersAndNumbers) {
  EXPECT_EQ(McpLaunch::varName("docs", "api-token"), "ZUNTA_MCP_DOCS_API_TOKEN");
  EXPECT_EQ(McpLaunch::varName("tracker", "Authorization"), "ZUNTA_MCP_TRACKER_AUTHORIZATION");
  EXPECT_EQ(McpLaunch::varName("sé", "chave.1"), "ZUNTA_MCP_SÉ_CHAVE_1");
}

// Two secrets that would share one variable must not hand one server's credential to the other.
TEST(McpDelivery, ClashingSecretsFailNamingBothServers) {
  // "a-b" with "c" and "a" with "b-c" both flatten to ZUNTA_MCP_A_B_C, though neither the server
  // ids nor the variable names are equal.
  McpServer first = bareStdio("a-b", "one");
  first.env.insert_or_assign("c", SecretValue::keychain("zunta", "first"));
  McpServer second = bareStdio("a", "two");
  second.env.insert_or_assign("b-c", SecretValue::keychain("zunta", "second"));
  for (McpAdapter adapter : {McpAdapter::claude, McpAdapter::opencode}) {
    try {
      build({first, second}, adapter);
      // ADD_FAILURE records the miss and lets the loop go on to the next adapter, where FAIL would
      // leave the test.
      ADD_FAILURE() << "expected a failure";
    } catch (const foundation::ZuntaError& error) {
      EXPECT_EQ(error.kind(), foundation::ZuntaError::Kind::invalid);
      std::string message = error.what();
      EXPECT_NE(message.find("a-b"), std::string::npos) << message;
      // The spaces make this match the second server's id; a bare "a" would already be found
      // inside "a-b".
      EXPECT_NE(message.find(" a "), std::string::npos) << message;
      EXPECT_NE(message.find("ZUNTA_MCP_A_B_C"), std::string::npos) << message;
      EXPECT_EQ(message.find("first"), std::string::npos) << "the message shows no reference: " << message;
    }
  }
  // Codex stdio secrets keep their own names: the same name on two servers clashes too.
  McpServer codexOne = bareStdio("one", "x");
  codexOne.env.insert_or_assign("TOKEN", SecretValue::environment("ONE_TOKEN"));
  McpServer codexTwo = bareStdio("two", "y");
  codexTwo.env.insert_or_assign("TOKEN", SecretValue::environment("TWO_TOKEN"));
  EXPECT_THROW(build({codexOne, codexTwo}, McpAdapter::codex), foundation::ZuntaError);
}

// Sharing is decided by comparing the SecretValues: equal references leave one TOKEN entry in env,
// and the second server still lists the name in its own env_vars.
TEST(McpDelivery, IdenticalSecretsMayShareAVariable) {
  McpServer one = bareStdio("one", "x");
  one.env.insert_or_assign("TOKEN", SecretValue::keychain("zunta", "shared"));
  McpServer two = bareStdio("two", "y");
  two.env.insert_or_assign("TOKEN", SecretValue::keychain("zunta", "shared"));
  McpLaunch launch = build({one, two}, McpAdapter::codex);
  EXPECT_EQ(launch.env, (Env{{"TOKEN", SecretValue::keychain("zunta", "shared")}}));
  EXPECT_EQ(launch.args[3], R"(mcp_servers.two={command="y",args=[],env_vars=["TOKEN"]})");
}

}  // namespace
}  // namespace zunta::session
