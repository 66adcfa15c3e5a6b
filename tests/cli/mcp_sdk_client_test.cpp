// The team MCP server driven by the official MCP TypeScript SDK client (tests/mcp-client), started
// exactly as an orchestrator's agent starts it: the `zunta-team` entry of the MCP servers its launch
// hands over, with no environment but the SDK's defaults and that entry's own. The team is made by
// `zunta team new`; its orchestrator is the stand-in agent, which writes that entry to a file.
#include <nlohmann/json.hpp>

#include "foundation/executable_locator.h"
#include "team_commands_fixture.h"

namespace zunta::testing {
namespace {

using nlohmann::json;

fs::path sdkPackage() {
  return fs::path(ZUNTA_TESTS_DIR) / "node" / "node_modules" / "@modelcontextprotocol" / "sdk" /
         "package.json";
}

std::string searchPath() {
  const char* path = std::getenv("PATH");
  return path ? path : "/usr/bin:/bin";
}

json call(const std::string& name, json arguments = json::object()) {
  return {{"name", name}, {"arguments", std::move(arguments)}};
}

json toolResult(const std::string& text, bool isError) {
  return {{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", isError}};
}

// The answer object of a tool that succeeded.
json answer(const json& result) {
  EXPECT_EQ(result["isError"], false) << result.dump();
  return result["isError"] == false ? json::parse(result["content"][0]["text"].get<std::string>()) : json();
}

class McpSdkClient : public TeamCommands {
 protected:
  McpSdkClient() : registration(sandbox.root() / "mcp-config.json") {}

  void SetUp() override {
    if (!fs::exists(sdkPackage())) GTEST_SKIP() << "o SDK do MCP não está instalado: rode scripts/setup-node";
    auto node = foundation::Shell::run(zunta::testing::host(), "/usr/bin/env", {"node", "--version"});
    if (!node.ok()) GTEST_SKIP() << "node não está no PATH";
    // `lead` takes MCP servers as Claude Code does and writes the ones it was launched with;
    // `member` is a plain agent for the members the orchestrator adds.
    writeText(sandbox.configDir() / "agents.toml",
              "[agents.lead]\nname = \"Lead\"\ncmd = \"" + cmdOf(fakeAgent()) +
                  "\"\nprompt = [\"{prompt}\"]\nstatus = \"none\"\nmcp = \"claude\"\n"
                  "env = { FAKE_AGENT_STEPS = \"mcp-config " +
                  registration.string() +
                  "\\nbanner\\nwait\" }\n\n"
                  "[agents.member]\nname = \"Member\"\ncmd = \"" +
                  cmdOf(fakeAgent()) +
                  "\"\nprompt = [\"{prompt}\"]\nstatus = \"none\"\n"
                  "env = { FAKE_AGENT_STEPS = \"banner\\nwait\" }\n");
  }

  // `team new` with the `lead` orchestrator; waits for the registration its agent was given.
  void newTeam() {
    const std::string out = ok({"team", "new", "-a", "lead", "-g", "loja nova"});
    team = teamId(out.substr(0, 8));
    lead = memberId(team, "orchestrator");
    ASSERT_TRUE(eventually([&] { return readText(registration).find("zunta-team") != std::string::npos; }))
        << readText(registration);
  }

  // The SDK client over the registration: connect, list the tools, make the calls. `path` is the
  // search path the client (and so the server) gets.
  json client(const json& calls, const std::string& path = searchPath()) {
    auto result = foundation::Shell::run(zunta::testing::host(), "/usr/bin/env",
                                         {"-i", "HOME=" + sandbox.home().string(), "PATH=" + path, "node",
                                          std::string(ZUNTA_TESTS_DIR) + "/mcp-client/client.mjs",
                                          registration.string(), "zunta-team", calls.dump()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.ok() ? json::parse(result.out) : json::object();
  }

  std::string status(const std::string& id) { return field(id, "status"); }

  fs::path registration;
  std::string team, lead;
};

TEST_F(McpSdkClient, ConnectsListsTheFiveToolsAndMeetsTheCallerCheck) {
  newTeam();
  const json server = json::parse(readText(registration))["mcpServers"]["zunta-team"];
  EXPECT_EQ(server["command"], ZUNTA_BINARY);
  EXPECT_EQ(server["args"], json({"mcp-bridge", "--team", team, "--session", lead}));
  // all the server has to find the session's configuration, database and tmux server
  EXPECT_EQ(server["env"], json({{"TMUX_TMPDIR", sandbox.tmuxDir().string()},
                                 {"ZUNTA_CONFIG_DIR", sandbox.configDir().string()},
                                 {"ZUNTA_STATE_DIR", sandbox.stateDir().string()}}));

  const json calls = json::array({call("team_list_members"), call("team_nada")});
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
  auto raw = sandbox.run({"mcp-bridge", "--team", team, "--session", lead},
                         RunOptions{.input = "{\"id\":1,\"method\":\"tools/list\"}\n"});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(seen["tools"], json::parse(raw.out)["result"]["tools"]);

  // The caller is found through the registration's environment alone, so the tools are reached.
  ASSERT_EQ(seen["results"].size(), 2u);
  const json listed = answer(seen["results"][0]);
  EXPECT_EQ(
      listed["team"],
      json({{"id", team}, {"shortId", team.substr(0, 8)}, {"name", "Equipe loja"}, {"goal", "loja nova"}}));
  ASSERT_EQ(listed["members"].size(), 1u);
  EXPECT_EQ(listed["members"][0]["id"], lead);
  EXPECT_EQ(listed["members"][0]["isOrchestrator"], true);
  EXPECT_EQ(seen["results"][1], toolResult("Ferramenta desconhecida: team_nada", true));
  EXPECT_EQ(seen["stderr"], "");

  // No longer the orchestrator: refused at the next connection, for every tool.
  sandbox.sql("UPDATE session SET isOrchestrator = 0 WHERE id = ?", lead);
  seen = client(calls);
  ASSERT_EQ(seen["results"].size(), 2u);
  for (const auto& result : seen["results"])
    EXPECT_EQ(result, toolResult("Só o orquestrador da equipe pode usar estas ferramentas.", true));
}

TEST_F(McpSdkClient, TheOrchestratorSpawnsDelegatesReadsAndStopsAMember) {
  newTeam();
  json seen = client(
      json::array({call("team_spawn_member", {{"role", "Revisor"},
                                              {"responsibilities", "Revisar cada mudança."},
                                              {"task", "revise os testes"},
                                              {"agent", "member"}}),
                   // a plain terminal would run its tasks as commands
                   call("team_spawn_member", {{"role", "Terminal"}, {"task", "ls"}, {"agent", "shell"}}),
                   call("team_stop_member", {{"member", "orchestrator"}}), call("team_list_members")}));
  ASSERT_EQ(seen["results"].size(), 4u);
  const json spawned = answer(seen["results"][0]);
  const std::string reviewer = memberId(team, "revisor");
  ASSERT_FALSE(reviewer.empty());
  EXPECT_EQ(spawned["id"], reviewer);
  EXPECT_EQ(spawned["role"], "Revisor");
  EXPECT_EQ(spawned["agent"], "member");
  EXPECT_EQ(spawned["provider"], "default");
  EXPECT_EQ(spawned["worktree"], field(reviewer, "worktreePath"));
  EXPECT_NE(spawned["worktree"], field(lead, "worktreePath"));
  EXPECT_EQ(seen["results"][1]["isError"], true);
  EXPECT_NE(seen["results"][1]["content"][0]["text"].get<std::string>().find("shell"), std::string::npos);
  EXPECT_EQ(seen["results"][2], toolResult("O orquestrador não pode parar a si mesmo.", true));
  const json listed = answer(seen["results"][3]);
  ASSERT_EQ(listed["members"].size(), 2u);
  ASSERT_EQ(listed["edges"].size(), 1u);
  EXPECT_EQ(listed["edges"][0]["from"], lead);
  EXPECT_EQ(listed["edges"][0]["to"], reviewer);
  EXPECT_EQ(listed["edges"][0]["kind"], "delegate");
  EXPECT_EQ(listed["members"][1]["responsibilities"], "Revisar cada mudança.");

  const std::string shown = ok({"team", "show", team.substr(0, 8)});
  EXPECT_NE(shown.find(reviewer.substr(0, 8) + "  Revisor"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Orquestrador --[delegate]--> Revisor"), std::string::npos) << shown;
  ASSERT_TRUE(eventually([&] { return status(reviewer) == "working"; })) << status(reviewer);
  EXPECT_EQ(status(lead), "working");  // the refused stop stopped nothing
  EXPECT_EQ(sql("SELECT count(*) FROM session WHERE teamId = ?", team), "2");

  // The task reaches the member's pane: its agent echoes what it reads.
  seen = client(json::array({call("team_delegate", {{"member", "revisor"}, {"task", "escreva o resumo"}})}));
  const json delegated = answer(seen["results"][0]);
  EXPECT_EQ(delegated["id"], reviewer);
  EXPECT_EQ(delegated["delivered"], true);
  EXPECT_EQ(delegated["status"], "working");
  EXPECT_EQ(
      delegated["hint"],
      "Tarefa enviada ao terminal de Revisor. Use team_read_output após alguns segundos para conferir o "
      "andamento.");
  json read;
  ASSERT_TRUE(eventually([&] {
    seen =
        client(json::array({call("team_read_output", {{"member", reviewer.substr(0, 8)}, {"lines", 20}})}));
    read = answer(seen["results"][0]);
    return read["output"].get<std::string>().find("> escreva o resumo") != std::string::npos;
  })) << read.dump();
  EXPECT_EQ(read["role"], "Revisor");
  EXPECT_EQ(read["status"], "working");
  EXPECT_EQ(read["changedFiles"], 0);
  EXPECT_NE(ok({"log", reviewer}).find("Orquestrador leu saída de Revisor"), std::string::npos);

  seen = client(json::array({call("team_stop_member", {{"member", "Revisor"}}),
                             call("team_read_output", {{"member", "Revisor"}})}));
  EXPECT_EQ(answer(seen["results"][0]),
            json({{"id", reviewer}, {"shortId", reviewer.substr(0, 8)}, {"status", "stopped"}}));
  EXPECT_EQ(answer(seen["results"][1])["output"], "(sessão sem terminal ativo no momento)");
  EXPECT_EQ(status(reviewer), "stopped");
  EXPECT_EQ(status(lead), "working");
}

TEST_F(McpSdkClient, AScreenOfInvalidUtf8IsReadWithoutHangingTheClient) {
  newTeam();
  // tmux 3.3 drops invalid bytes from what it shows; one that passes them on is stood in for by the
  // real tmux with a torn sequence after each capture, first on the server's search path.
  const auto tmux = zunta::testing::host().tools().locate("tmux");
  ASSERT_TRUE(tmux);
  const fs::path bin = sandbox.root() / "bin";
  writeText(bin / "tmux",
            "#!/bin/sh\ncase \" $* \" in *\" capture-pane \"*) \"" + *tmux +
                "\" \"$@\"; printf 'ol\\341 \\303(mundo\\377\\n'; exit 0 ;; esac\nexec \"" + *tmux +
                "\" \"$@\"\n",
            true);
  const json seen = client(json::array({call("team_read_output", {{"member", "orchestrator"}})}),
                           bin.string() + ":" + searchPath());
  ASSERT_EQ(seen["results"].size(), 1u);
  const std::string output = answer(seen["results"][0])["output"];
  EXPECT_TRUE(output.ends_with("ol\uFFFD \uFFFD(mundo\uFFFD\n")) << output;
  EXPECT_NE(output.find("Fake Agent v1.0"), std::string::npos) << output;
}

}  // namespace
}  // namespace zunta::testing
