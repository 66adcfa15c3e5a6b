// A real Claude Code and a real Codex as a team's orchestrator: the stand-in's model drives the five
// team tools through zunta's bridge (spawn, list, delegate, read, stop). Each approval the agent asks
// for shows as waiting with its question, is approved in the pane as a person does, and its result
// reaches the model; the model's view of the team matches `team show`; a last call is cancelled and
// the status follows the agent back; after `team rm --force` nothing of the team runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "real-agents/real_agent_fixture.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::vector<std::string> kTools{"team_spawn_member", "team_list_members", "team_delegate",
                                      "team_read_output", "team_stop_member"};

class TeamOrchestrator : public RealAgentTest {
 protected:
  // What differs between the agents: how each asks (a text only the question of `tool` shows), and
  // how a tool's result travels back.
  virtual std::string question(const std::string& tool) const = 0;
  virtual std::string detailOf(const std::string& tool) const = 0;
  // The text of every result of `tool` the model was sent, by call.
  virtual std::map<std::string, std::string> results(const std::string& tool) const = 0;
  // Whether `name` is the agent's name of `tool`.
  static bool names(const std::string& name, const std::string& tool) {
    return name == tool || (name.size() > tool.size() + 2 && name.ends_with("__" + tool));
  }

  // `team new` in the repository; sets `team` (its full id) and `orchestrator`, whose answer to the
  // goal is then awaited.
  void newTeam(const std::string& agent, const std::vector<std::string>& options) {
    std::vector<std::string> args{"team", "new"};
    args.insert(args.end(), options.begin(), options.end());
    auto created = zunta(args);
    ASSERT_TRUE(created.status == 0 && created.out.size() >= 8) << created.err;
    team = sandbox->sql("SELECT id FROM team WHERE id LIKE ? || '%'", created.out.substr(0, 8));
    orchestrator = sandbox->sql("SELECT id FROM session WHERE teamId = ? AND isOrchestrator = 1", team);
    ASSERT_FALSE(orchestrator.empty());
    ASSERT_TRUE(step(
        agent + ": primeira resposta -> ocioso",
        [&] {
          return status(orchestrator) == "idle" &&
                 pane(orchestrator).find("oi, aqui é o stand-in.") != std::string::npos;
        },
        60s))
        << status(orchestrator) << "\n"
        << pane(orchestrator);
  }

  std::string member(const std::string& role) const {
    return sandbox->sql("SELECT id FROM session WHERE teamId = ? AND roleTitle = ?", {team, role});
  }

  // The result of the first call of `tool`.
  std::string firstResult(const std::string& tool) const {
    auto all = results(tool);
    return all.empty() ? "" : all.begin()->second;
  }

  // The model's script of calls, handed to the orchestrator as the team's user does.
  void sendScript(const json& calls) {
    auto delegated = zunta(
        {"team", "delegate", "orchestrator", "zunta-mcp: " + calls.dump(), "--team", team.substr(0, 8)});
    ASSERT_EQ(delegated.status, 0) << delegated.err;
  }

  // The question of `tool` on the screen, then waiting with it: the time between them is recorded.
  bool asks(const std::string& agent, const std::string& tool) {
    if (!waitFor([&] { return pane(orchestrator).find(question(tool)) != std::string::npos; }, 90s)) {
      ADD_FAILURE() << "sem a pergunta de " << tool << "\n" << pane(orchestrator);
      return false;
    }
    return step(
        agent + ": " + tool + " na tela -> esperando",
        [&] { return status(orchestrator) == "waiting" && detail(orchestrator) == detailOf(tool); }, 30s);
  }

  // Enter on the preselected "yes", again should the agent not have taken the first one (a dialog
  // drawn a moment ago may not read its keys yet).
  void approve(const std::string& tool) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      keys(orchestrator, {"Enter"});
      if (waitFor([&] { return pane(orchestrator).find(question(tool)) == std::string::npos; }, 3s)) return;
    }
  }

  // The five calls, each approved, each result back at the model; the model's list is `team show`.
  void drivesTheTeam(const std::string& agent, const std::string& memberAgent) {
    sendScript(json::array({
        json::array({"team_spawn_member",
                     {{"role", "Revisor"},
                      {"responsibilities", "Revisar as mudanças."},
                      {"agent", memberAgent},
                      {"task", "diga oi"}}}),
        json::array({"team_list_members", json::object()}),
        json::array({"team_delegate", {{"member", "Revisor"}, {"task", "segunda tarefa"}}}),
        json::array({"team_read_output", {{"member", "Revisor"}, {"lines", 40}}}),
        json::array({"team_stop_member", {{"member", "Revisor"}}}),
    }));
    std::string reviewer;
    for (const std::string& tool : kTools) {
      ASSERT_TRUE(asks(agent, tool)) << zunta({"log", orchestrator.substr(0, 8)}).out << status(orchestrator)
                                     << " / " << detail(orchestrator).value_or("-") << "\n"
                                     << pane(orchestrator);
      if (tool == "team_read_output") {  // the member has taken its delegated task by then
        ASSERT_TRUE(waitFor([&] { return pane(reviewer).find("segunda tarefa") != std::string::npos; }, 60s))
            << pane(reviewer);
      }
      approve(tool);
      ASSERT_TRUE(step(
          agent + ": resultado de " + tool + " -> modelo", [&] { return !results(tool).empty(); }, 60s))
          << pane(orchestrator);
      // The agents frame the tool's text with their own (Codex a "Wall time" line, Claude notes after it).
      const std::string text = firstResult(tool);
      const std::size_t open = text.find('{'), close = text.rfind('}');
      const json answer =
          open < close ? json::parse(text.substr(open, close - open + 1), nullptr, false) : json();
      ASSERT_TRUE(answer.is_object()) << firstResult(tool);
      if (tool == "team_spawn_member") {
        reviewer = member("Revisor");
        EXPECT_EQ(answer.value("id", ""), reviewer);
        EXPECT_EQ(answer.value("agent", ""), memberAgent);
      } else if (tool == "team_list_members") {
        // The model's view of the team is the one `team show` gives.
        const json shown =
            json::parse(zunta({"team", "show", team.substr(0, 8), "--json"}).out, nullptr, false);
        ASSERT_TRUE(shown.is_object());
        ASSERT_EQ(answer["members"].size(), shown["members"].size());
        for (std::size_t i = 0; i < shown["members"].size(); ++i)
          for (const char* key : {"id", "role", "agent", "isOrchestrator", "worktree"})
            EXPECT_EQ(answer["members"][i][key], shown["members"][i][key]) << key;
        ASSERT_EQ(shown["edges"].size(), 1u);
        EXPECT_EQ(answer["edges"][0]["from"], orchestrator);
        EXPECT_EQ(answer["edges"][0]["to"], reviewer);
        EXPECT_EQ(answer["edges"][0]["kind"], shown["edges"][0]["kind"]);
      } else if (tool == "team_delegate") {
        EXPECT_EQ(answer.value("delivered", false), true);
      } else if (tool == "team_read_output") {
        EXPECT_NE(answer.value("output", "").find("segunda tarefa"), std::string::npos) << answer.dump();
      } else {
        EXPECT_EQ(answer.value("status", ""), "stopped");
      }
    }
    EXPECT_TRUE(step(
        agent + ": roteiro feito -> ocioso",
        [&] {
          return status(orchestrator) == "idle" && pane(orchestrator).find("feito.") != std::string::npos;
        },
        60s))
        << status(orchestrator) << "\n"
        << pane(orchestrator);
    const json shown = json::parse(zunta({"team", "show", team.substr(0, 8), "--json"}).out, nullptr, false);
    ASSERT_TRUE(shown.is_object());
    EXPECT_EQ(shown["members"][1]["status"], "stopped");
    EXPECT_EQ(status(reviewer), "stopped");
    EXPECT_TRUE(processesOf(reviewer).empty());
    members = {orchestrator, reviewer};
  }

  // One more call, cancelled with esc once its question has been read: the agent is back at its prompt.
  void cancelsALastCall(const std::string& agent) {
    sendScript(json::array({json::array({"team_list_members", json::object()})}));
    ASSERT_TRUE(asks(agent, "team_list_members")) << pane(orchestrator);
    // As a person reads the question, the agent's screen goes on moving: the waiting stays.
    const auto readUntil = std::chrono::steady_clock::now() + 4s;
    while (std::chrono::steady_clock::now() < readUntil) {
      ASSERT_EQ(status(orchestrator), "waiting") << pane(orchestrator);
      std::this_thread::sleep_for(100ms);
    }
    keys(orchestrator, {"Escape"});
    EXPECT_TRUE(step(
        agent + ": esc -> ocioso", [&] { return status(orchestrator) == "idle"; }, 30s))
        << status(orchestrator) << " / " << detail(orchestrator).value_or("-") << "\n"
        << pane(orchestrator);
  }

  void removesEverything(const std::string& agent) {
    auto removed = zunta({"team", "rm", team.substr(0, 8), "--force"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(step(
        agent + ": team rm --force -> nenhum processo",
        [&] {
          for (const auto& id : members)
            if (!processesOf(id).empty()) return false;
          return true;
        },
        20s));
    const std::string sessions = sandbox->tmux({"list-sessions", "-F", "#S"}).out;
    for (const auto& id : members) EXPECT_EQ(sessions.find(id.substr(0, 8)), std::string::npos) << sessions;
    EXPECT_EQ(sandbox->sql("SELECT count(*) FROM team"), "0");
    for (const auto& id : members)
      for (pid_t left : processesOf(id)) ::kill(left, SIGKILL);  // what a failure left behind ends here
  }

  std::string team;
  std::string orchestrator;
  std::vector<std::string> members;
};

// Claude Code with a model that asks before each tool call; its MCP tools are deferred, and the model
// loads each one's schema through Claude's ToolSearch first.
class ClaudeOrchestrator : public TeamOrchestrator {
 protected:
  void SetUp() override {
    TeamOrchestrator::SetUp();
    if (IsSkipped()) return;
    auto claude = json::parse(readText(sandbox->claudeDir() / ".claude.json"));
    claude["projects"][repo->path().string()] = {{"hasTrustDialogAccepted", true}};
    writeText(sandbox->claudeDir() / ".claude.json", claude.dump());
    writeText(
        sandbox->configDir() / "teams.toml",
        "[teams.orquestra]\nname = \"Orquestra\"\ndescription = \"Orquestrador Claude.\"\n\n"
        "[teams.orquestra.roles.orchestrator]\nname = \"Orquestrador\"\nis_orchestrator = true\n"
        "agent = \"claude\"\nmodel = \"claude-sonnet-4-5\"\nworktree = \"isolated\"\nauto_start = true\n"
        "responsibilities = \"Coordenar a equipe.\"\n");
  }

  // "zunta-team — Team Spawn Member Tool: (MCP)" above "Do you want to proceed?".
  std::string question(const std::string& tool) const override {
    std::string title = "zunta-team —";
    for (std::size_t at = 0; at < tool.size();) {
      const std::size_t end = std::min(tool.find('_', at), tool.size());
      title +=
          " " + std::string(1, static_cast<char>(std::toupper(tool[at]))) + tool.substr(at + 1, end - at - 1);
      at = end + 1;
    }
    return title + " Tool: (MCP)";
  }
  std::string detailOf(const std::string& tool) const override {
    return "permissão: mcp__zunta-team__" + tool;
  }
  std::map<std::string, std::string> results(const std::string& tool) const override {
    std::map<std::string, std::string> found;
    for (const auto& request : api->requests()) {
      if (request.value("path", "") != "/v1/messages") continue;
      std::set<std::string> calls;
      for (const auto& message : request["body"].value("messages", json::array())) {
        if (!message["content"].is_array()) continue;
        for (const auto& part : message["content"]) {
          if (part.value("type", "") == "tool_use" && names(part.value("name", ""), tool))
            calls.insert(part.value("id", ""));
          if (part.value("type", "") != "tool_result" || !calls.count(part.value("tool_use_id", "")))
            continue;
          std::string text;
          for (const auto& piece : part["content"])
            if (piece.value("type", "") == "text") text += piece.value("text", "");
          found.emplace(part.value("tool_use_id", ""), text);
        }
      }
    }
    return found;
  }
};

TEST_F(ClaudeOrchestrator, DrivesTheTeamToolsThroughTheBridge) {
  ASSERT_NO_FATAL_FAILURE(newTeam("claude", {"-t", "orquestra", "-g", "diga oi"}));
  // Claude's own state of its conversation, written a moment after its hooks, agrees.
  auto idleAsClaudeSays = [&] {
    return waitFor([&] { return claudeState(nativeId(orchestrator)) == "idle"; }, 10s) &&
           status(orchestrator) == "idle";
  };
  ASSERT_NO_FATAL_FAILURE(drivesTheTeam("claude", "claude"));
  EXPECT_TRUE(idleAsClaudeSays()) << claudeState(nativeId(orchestrator)).value_or("-");
  ASSERT_NO_FATAL_FAILURE(cancelsALastCall("claude"));
  EXPECT_TRUE(idleAsClaudeSays()) << claudeState(nativeId(orchestrator)).value_or("-");
  removesEverything("claude");
}

// Codex asks on every call of a server's tool; its tools come in a namespace of their own.
class CodexOrchestrator : public TeamOrchestrator {
 protected:
  void SetUp() override {
    TeamOrchestrator::SetUp();
    if (IsSkipped()) return;
    codexOnStandIn();
  }

  std::string question(const std::string& tool) const override {
    return "Allow the zunta-team MCP server to run tool \"" + tool + "\"?";
  }
  std::string detailOf(const std::string& tool) const override { return question(tool); }
  std::map<std::string, std::string> results(const std::string& tool) const override {
    std::map<std::string, std::string> found;
    for (const auto& request : api->requests()) {
      if (request.value("path", "") != "/v1/responses") continue;
      std::set<std::string> calls;
      for (const auto& item : request["body"].value("input", json::array())) {
        if (item.value("type", "") == "function_call" && names(item.value("name", ""), tool))
          calls.insert(item.value("call_id", ""));
        if (item.value("type", "") != "function_call_output" || !calls.count(item.value("call_id", "")))
          continue;
        std::string text;
        if (item["output"].is_string()) text = item["output"];
        for (const auto& piece : item["output"].is_array() ? item["output"] : json::array())
          text += piece.value("text", "");
        found.emplace(item.value("call_id", ""), text);
      }
    }
    return found;
  }
};

TEST_F(CodexOrchestrator, DrivesTheTeamToolsThroughTheBridge) {
  ASSERT_NO_FATAL_FAILURE(newTeam("codex", {"-a", "codex", "-g", "diga oi"}));
  ASSERT_NO_FATAL_FAILURE(drivesTheTeam("codex", "codex"));
  ASSERT_NO_FATAL_FAILURE(cancelsALastCall("codex"));
  removesEverything("codex");
}

}  // namespace
}  // namespace zunta::testing
