// The hidden `mcp-bridge` command run as an agent runs it: lines written straight to its stdin, and
// the official MCP TypeScript SDK client started from the registration that an orchestrator's launch
// hands to its agent.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/support.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kParseError =
    R"({"error":{"code":-32700,"message":"JSON inválido"},"id":null,"jsonrpc":"2.0"})"
    "\n";

class McpBridgeCommand : public ::testing::Test {
 protected:
  foundation::Shell::Result bridge(const std::optional<std::string>& input,
                                   const std::vector<std::string>& args = {"--team", "t-1", "--session",
                                                                           "s-1"}) {
    std::vector<std::string> all{"mcp-bridge"};
    all.insert(all.end(), args.begin(), args.end());
    RunOptions options;
    options.input = input;
    return sandbox.run(all, options);
  }

  ZuntaSandbox sandbox;
};

TEST_F(McpBridgeCommand, RawLinesGetExactlyTheirReplies) {
  auto result = bridge("{\"id\":7,\"method\":\"ping\"}\n\n[1]\n{\"id\":3}\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n" + kParseError + kParseError);
  EXPECT_EQ(result.err, "");

  // A notification and a call without id run nothing; a tool call meets the caller check, answered as
  // a tool result; the last line has no line break.
  result = bridge(
      "{\"id\":0,\"method\":\"initialize\",\"params\":{\"protocolVersion\":\"2025-11-25\"}}\r\n"
      "   \t\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"id\":null,\"method\":\"tools/call\",\"params\":{\"name\":\"team_stop_member\"}}\n"
      "{\"id\":\"x\",\"method\":\"prompts/list\"}\n"
      "{\"id\":4,\"method\":\"tools/call\",\"params\":{\"name\":\"team_list_members\"}}\n"
      "{\"id\":8,\"method\":\"ping\"}");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "{\"id\":0,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{}},\"protocolVersion\":"
            "\"2024-11-05\",\"serverInfo\":{\"name\":\"zunta-team\",\"version\":\"" ZUNTA_PROJECT_VERSION
            "\"}}}\n"
            "{\"error\":{\"code\":-32601,\"message\":\"Método desconhecido: prompts/list\"},\"id\":\"x\","
            "\"jsonrpc\":\"2.0\"}\n"
            "{\"id\":4,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"A sessão s-1 não pertence à "
            "equipe t-1.\",\"type\":\"text\"}],\"isError\":true}}\n"
            "{\"id\":8,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
}

TEST_F(McpBridgeCommand, EndsWithStatusZeroWhenItsInputEnds) {
  auto result = bridge(std::nullopt);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "");

  // A client that stops reading: the replies that find no reader are lost, the server is not killed.
  std::string pings;
  for (int id = 0; id < 3000; ++id) pings += "{\"id\":" + std::to_string(id) + ",\"method\":\"ping\"}\n";
  // `head -c 1` reads one byte and leaves: the pipe behind stdout is closed under the server.
  auto piped = foundation::Shell::run(
      zunta::testing::host(), "/bin/bash",
      {"-c",
       "\"$ZUNTA\" mcp-bridge --team t-1 --session s-1 | head -c 1 >/dev/null; echo \"${PIPESTATUS[0]}\""},
      {.env =
           [&] {
             auto env = sandbox.overrides();
             env["ZUNTA"] = ZUNTA_BINARY;
             return env;
           }(),
       .unset = sandbox.removed(),
       .input = pings});
  EXPECT_EQ(piped.trimmed(), "0") << piped.err;
}

TEST_F(McpBridgeCommand, BothOptionsAreRequiredAndTheCommandIsHidden) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--team", "t-1"}, {"--session", "s-1"}, {"--team", "t-1", "--session", "s-1", "--json"}}) {
    auto result = bridge("{\"id\":1,\"method\":\"ping\"}\n", args);
    EXPECT_EQ(result.status, 64) << args.front();
    EXPECT_EQ(result.out, "") << args.front();
  }
  auto help = sandbox.run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.find("mcp-bridge"), std::string::npos);
}

TEST_F(McpBridgeCommand, ConfigurationWarningsGoToStderr) {
  writeText(sandbox.configDir() / "agents.toml", "[agents.x]\nname = 'Sem comando'\n");
  auto result = bridge("{\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(result.err, "aviso: [agents.x] [agents.x] precisa do campo \"cmd\" (entrada ignorada)\n");
}

TEST_F(McpBridgeCommand, ADatabaseThatCannotOpenEndsItBeforeServing) {
  writeText(sandbox.stateDir() / "zunta.sqlite", std::string(4096, 'x'));
  auto result = bridge("{\"id\":1,\"method\":\"ping\"}\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
}

}  // namespace
}  // namespace zunta::testing
