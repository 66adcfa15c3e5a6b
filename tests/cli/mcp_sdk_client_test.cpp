// The team MCP server driven by the official MCP TypeScript SDK client (tests/mcp-client), started
// exactly as an orchestrator's agent starts it: the `zunta-team` entry of the MCP servers its launch
// hands over, with no environment but the SDK's defaults and that entry's own.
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

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return condition();
}

fs::path sdkPackage() {
  return fs::path(ZUNTA_TESTS_DIR) / "node" / "node_modules" / "@modelcontextprotocol" / "sdk" /
         "package.json";
}

std::string searchPath() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/bin:/bin";
}

class McpSdkClient : public ::testing::Test {
 protected:
  McpSdkClient() {
    sandbox.set("SHELL", "/bin/sh");
    registration = sandbox.root() / "mcp-config.json";
  }

  void SetUp() override {
    if (!fs::exists(sdkPackage())) GTEST_SKIP() << "o SDK do MCP não está instalado: rode scripts/setup-node";
    auto node = foundation::Shell::run("/usr/bin/env", {"node", "--version"});
    if (!node.ok()) GTEST_SKIP() << "node não está no PATH";
  }

  // An orchestrator of team `teamId` whose agent (the fake, taking MCP servers as Claude Code does)
  // writes the MCP servers it was launched with to `registration`. Answers the session id.
  std::string startOrchestrator() {
    writeText(
        sandbox.configDir() / "agents.toml",
        "[agents.fake]\nname = \"Fake\"\ncmd = \"" + std::string(ZUNTA_TESTS_DIR) +
            "/fake-agent/fake-agent\"\nprompt = [\"{prompt}\"]\nassign_id = [\"--session-id\", "
            "\"{new_id}\"]\nresume = [\"--resume\", \"{native_id}\"]\nstatus = \"none\"\nmcp = \"claude\"\n"
            "env = { FAKE_AGENT_STEPS = \"exit 0\", FAKE_AGENT_RESUME_STEPS = \"mcp-config " +
            registration.string() + "\\nwait\" }\n");
    RunOptions inProject;
    inProject.cwd = sandbox.folder().mkdir("loja").string();
    auto created = sandbox.run({"new", "--no-worktree", "-a", "fake", "coordenar a loja"}, inProject);
    EXPECT_EQ(created.status, 0) << created.err;
    const std::string id =
        sandbox.sql("SELECT id FROM session WHERE id LIKE ?", created.out.substr(0, 8) + "%");
    EXPECT_TRUE(
        eventually([&] { return sandbox.sql("SELECT status FROM session WHERE id = ?", id) == "exited"; }));
    // The team as the team service will make it: a row, and the session as its orchestrator.
    sandbox.sql(
        "INSERT INTO team (id, projectId, name, createdAt, updatedAt) SELECT ?, projectId, 'Loja', "
        "'2026-01-05 10:00:00.000', '2026-01-05 10:00:00.000' FROM session WHERE id = ?",
        {teamId, id});
    sandbox.sql("UPDATE session SET teamId = ?, isOrchestrator = 1, roleTitle = 'Orquestrador' WHERE id = ?",
                {teamId, id});
    auto resumed = sandbox.run({"resume", id.substr(0, 8)});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(eventually([&] { return readText(registration).find("zunta-team") != std::string::npos; }))
        << readText(registration);
    return id;
  }

  // The SDK client over the registration: connect, list the tools, make the calls.
  json client(const json& calls) {
    auto result = foundation::Shell::run(
        "/usr/bin/env", {"-i", "HOME=" + sandbox.home().string(), "PATH=" + searchPath(), "node",
                         std::string(ZUNTA_TESTS_DIR) + "/mcp-client/client.mjs", registration.string(),
                         "zunta-team", calls.dump()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.ok() ? json::parse(result.out) : json::object();
  }

  static json toolResult(const std::string& text, bool isError) {
    return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", isError}};
  }

  ZuntaSandbox sandbox;
  fs::path registration;
  const std::string teamId = "7c1d0e2a-5b3f-4e8a-9d6c-0f1e2d3c4b5a";
};

TEST_F(McpSdkClient, ConnectsListsTheFiveToolsAndMeetsTheCallerCheck) {
  const std::string id = startOrchestrator();
  const json server = json::parse(readText(registration))["mcpServers"]["zunta-team"];
  EXPECT_EQ(server["command"], ZUNTA_BINARY);
  EXPECT_EQ(server["args"], json({"mcp-bridge", "--team", teamId, "--session", id}));
  // all the server has to find the session's configuration, database and tmux server
  EXPECT_EQ(server["env"], json({{"TMUX_TMPDIR", sandbox.tmuxDir().string()},
                                 {"ZUNTA_CONFIG_DIR", sandbox.configDir().string()},
                                 {"ZUNTA_STATE_DIR", sandbox.stateDir().string()}}));

  const json calls = json::array({{{"name", "team_list_members"}, {"arguments", json::object()}},
                                  {{"name", "team_nada"}, {"arguments", json::object()}}});
  json seen = client(calls);
  EXPECT_EQ(seen["serverVersion"], json({{"name", "zunta-team"}, {"version", ZUNTA_PROJECT_VERSION}}));
  EXPECT_EQ(seen["capabilities"], json({{"tools", json::object()}}));
  std::vector<std::string> names;
  for (const auto& tool : seen["tools"]) names.push_back(tool["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"team_list_members", "team_spawn_member", "team_delegate",
                                             "team_read_output", "team_stop_member"}));
  EXPECT_EQ(seen["tools"][1]["inputSchema"]["required"], json({"role", "responsibilities", "task"}));
  EXPECT_EQ(seen["tools"][3]["inputSchema"]["properties"]["lines"]["type"], "integer");
  // what the SDK took in is what the server wrote
  auto raw = sandbox.run({"mcp-bridge", "--team", teamId, "--session", id},
                         RunOptions{.input = "{\"id\":1,\"method\":\"tools/list\"}\n"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(seen["tools"], json::parse(raw.out)["result"]["tools"]);

  // The caller is found through the registration's environment alone, so the tools are reached.
  ASSERT_EQ(seen["results"].size(), 2u);
  EXPECT_EQ(seen["results"][0], toolResult("O serviço de equipes não está disponível.", true));
  EXPECT_EQ(seen["results"][1], toolResult("Ferramenta desconhecida: team_nada", true));
  EXPECT_EQ(seen["stderr"], "");

  // No longer the orchestrator: refused at the next connection, for every tool.
  sandbox.sql("UPDATE session SET isOrchestrator = 0 WHERE id = ?", id);
  seen = client(calls);
  ASSERT_EQ(seen["results"].size(), 2u);
  for (const auto& result : seen["results"])
    EXPECT_EQ(result, toolResult("Só o orquestrador da equipe pode usar estas ferramentas.", true));
}

}  // namespace
}  // namespace zunta::testing
