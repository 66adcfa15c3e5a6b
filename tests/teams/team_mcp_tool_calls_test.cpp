// The five team tools called as the bridge calls them, over a real team: what each reads from its
// arguments, what it refuses before anything changes, the members it adds, its limits.
#include <nlohmann/json.hpp>

#include "foundation/executable_locator.h"
#include "foundation/shell.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/team_records.h"
#include "team_fixture.h"
#include "teams/team_mcp_bridge.h"
#include "teams/team_mcp_tools.h"

namespace zunta::teams::testing {
namespace {

using config::WorktreePolicy;
using nlohmann::json;
using store::SessionStatus;
using store::TeamEdgeKind;

// A three-member team, with an orchestrator, a reviewer and a plain terminal, is made through the
// real team service, and the tools are then called through the bridge as the lead. The bridge
// answers with a result object rather than an exception, so refusal() and answer() split the two
// outcomes and unpack the text. The tests then look behind the answer, at the store, the recorded
// events and tmux. The sessions held here are copies taken during setup, so a check of current
// state needs reload().
class TeamMcpToolCalls : public TeamFixture {
 protected:
  void SetUp() override {
    TeamFixture::SetUp();
    // Comes before createTeam because the roles below name "fake" as their agent.
    userAgents("[agents.fake]\nname = \"Fake\"\ncmd = \"fake\"\nprompt = [\"{prompt}\"]\n");
    // The order of the roles matters to the tests that index the member list: lead is 0, rev is 1,
    // term is 2. No edges are passed, so edges found later come from spawned members.
    made = teams->createTeam(
        request(repositoryProject(),
                {role("lead", "Orquestrador", true, WorktreePolicy::isolated, "fake"),
                 role("rev", "Revisor", false, WorktreePolicy::isolated, "fake"), role("term", "Terminal")}));
    lead = member(made, "lead");
    reviewer = member(made, "rev");
    // On the plain terminal, as a member of a team made before teams refused it.
    store().write([&](store::WriteTransaction& tx) {
      tx.execute("UPDATE session SET agent = 'shell' WHERE id = ?", {member(made, "term").id});
    });
    // Read again from the store, since the copy in made still carries the agent the row had before
    // the UPDATE.
    terminal = reload(member(made, "term").id);
    // Both ids are fixed at construction: calls through this bridge act as the lead, within this
    // team.
    tools = std::make_unique<TeamMcpTools>(made.team.id, lead.id, *service, TeamService::Timing{fastInput()});
    bridge = std::make_unique<TeamMcpBridge>(*tools);
  }
  void TearDown() override {
    // The bridge was built on *tools and the tools on *service, so they go in reverse order, and
    // before the base fixture takes down its own state.
    bridge.reset();
    tools.reset();
    TeamFixture::TearDown();
  }

  // The failure's text, or "" when the tool succeeded.
  std::string refusal(const std::string& tool, const json& arguments) {
    // The failure text is the first content item of the result. Comparing isError with true
    // explicitly keeps the check on the JSON boolean.
    const json result = bridge->callTool(tool, arguments);
    return result["isError"] == true ? result["content"][0]["text"].get<std::string>() : "";
  }
  // The answer object of a tool that succeeded.
  json answer(const std::string& tool, const json& arguments = json::object()) {
    // The payload is JSON written as a string inside the first content item, so it is parsed a
    // second time here. A refused call records a test failure with the tool, its arguments and the
    // whole result, and yields a null json instead of ending the test at this point.
    const json result = bridge->callTool(tool, arguments);
    EXPECT_EQ(result["isError"], false) << tool << " " << arguments.dump() << ": " << result.dump();
    return result["isError"] == false ? json::parse(result["content"][0]["text"].get<std::string>()) : json();
  }
  // Queries the store at each call, so the count includes members spawned since setup.
  std::vector<store::Session> members() { return store().sessionsInTeam(made.team.id); }
  // Keeps the order in which the store lists the edges; the tests rely on it when they take [0] or
  // [1].
  std::vector<store::TeamEdgeRecord> edgesTo(const std::string& id) {
    std::vector<store::TeamEdgeRecord> found;
    for (const auto& edge : store().edgesInTeam(made.team.id)) {
      if (edge.toSessionId == id) found.push_back(edge);
    }
    return found;
  }
  // A pane under the member's tmux name that shows the numbers 1 to 500, most of them in its history.
  void numberedPane(const store::Session& member) {
    // The ASSERT macros return from the function they stand in, hence the void return type. A
    // failure here leaves this helper alone; the calling test goes on.
    auto tmux = zunta::testing::host().tools().locate("tmux");
    ASSERT_TRUE(tmux);
    // 500 lines overflow the screen of a detached pane, so a long read has to reach into the
    // history. The final sleep keeps the pane open, because tmux closes a pane when its command
    // exits.
    ASSERT_TRUE(foundation::Shell::run(
                    zunta::testing::host(), *tmux,
                    {"-L", "zunta", "new-session", "-d", "-s", member.tmuxName, "seq 1 500; exec sleep 600"})
                    .ok());
    // new-session returns before seq has finished printing, so this polls until 500 is on the
    // screen. In the target, "=" asks tmux for an exact session name instead of a prefix match,
    // and the closing ":" marks the name as a session.
    ASSERT_TRUE(eventually([&] {
      return foundation::Shell::run(zunta::testing::host(), *tmux,
                                    {"-L", "zunta", "capture-pane", "-p", "-t", "=" + member.tmuxName + ":"})
                 .out.find("500") != std::string::npos;
    }));
  }

  TeamService::Team made;
  store::Session lead, reviewer, terminal;
  std::unique_ptr<TeamMcpTools> tools;
  std::unique_ptr<TeamMcpBridge> bridge;
};

// The cases run one after another on the same team with no reset between them. The counts taken
// before the loop are compared after it, so a refusal that left a row, an edge or an event behind
// would show even if its text was right.
TEST_F(TeamMcpToolCalls, ArgumentsAreRefusedBeforeAnythingChanges) {
  const std::string commandText =
      "A tarefa não pode começar com \"!\" ou \"/\": o terminal do agente rodaria como comando.";
  struct Case {
    std::string tool;
    json arguments;
    std::string refusal;
  };
  // A required field of the wrong type is reported as missing: role 7 gets the same text as no
  // role at all, and so does a task given as an array. The "!" and "/" check looks past leading
  // blanks, as "  /compact" and "\n!rm -rf ." show. Members are found whatever the capitals and by
  // the start of their id, so "LEAD" and the first six characters of the lead's id both reach the
  // orchestrator.
  const std::vector<Case> cases{
      {"team_spawn_member", json::object(), "Campo obrigatório: role"},
      {"team_spawn_member", {{"role", ""}, {"task", "x"}}, "Campo obrigatório: role"},
      {"team_spawn_member", {{"role", 7}}, "Campo obrigatório: role"},
      {"team_spawn_member", {{"role", "R"}, {"task", "  /compact"}}, commandText},
      {"team_spawn_member", {{"role", "R"}, {"task", "\n!rm -rf ."}}, commandText},
      {"team_spawn_member",
       {{"role", "R"}, {"depends_on", "ninguém"}},
       "Não encontrado: membro ninguém na equipe"},
      {"team_spawn_member",
       {{"role", "R"}, {"agent", "shell"}},
       "O agente shell é um terminal simples: a tarefa do membro seria executada como comando. Escolha um "
       "agente de IA para o novo membro."},
      {"team_delegate", {{"member", "rev"}}, "Campos obrigatórios: member e task"},
      {"team_delegate", {{"task", "revise"}}, "Campos obrigatórios: member e task"},
      {"team_delegate", {{"member", "rev"}, {"task", ""}}, "Campos obrigatórios: member e task"},
      {"team_delegate",
       {{"member", "rev"}, {"task", json::array({"revise"})}},
       "Campos obrigatórios: member e task"},
      {"team_delegate", {{"member", "rev"}, {"task", " /compact"}}, commandText},
      {"team_delegate", {{"member", "nada"}, {"task", "revise"}}, "Não encontrado: membro nada na equipe"},
      // blanks pass the tool's own check and meet the team service's
      {"team_delegate", {{"member", "rev"}, {"task", " \n "}}, "A tarefa delegada não pode ficar vazia"},
      {"team_delegate",
       {{"member", "Terminal"}, {"task", "ls"}},
       "O membro Terminal usa o agente shell, um terminal simples: a tarefa seria executada como comando. "
       "Delegue a um membro com agente de IA."},
      {"team_read_output", {{"lines", 20}}, "Campo obrigatório: member"},
      {"team_read_output", {{"member", 3}}, "Campo obrigatório: member"},
      {"team_stop_member", {{"member", ""}}, "Campo obrigatório: member"},
      {"team_stop_member", {{"member", "LEAD"}}, "O orquestrador não pode parar a si mesmo."},
      {"team_stop_member", {{"member", lead.id.substr(0, 6)}}, "O orquestrador não pode parar a si mesmo."},
  };
  // The lead has to be running, otherwise the two refused attempts to stop it would prove nothing
  // when its tmux session and status are checked below.
  lifecycle().start(reload(lead.id), session::StartMode::fresh());
  ASSERT_TRUE(paneReady(lead.id));
  // Taken after the lead has started, so nothing that start writes is counted as a change made by
  // the cases.
  const std::size_t sessions = store().sessions().size();
  const std::size_t edges = store().edgesInTeam(made.team.id).size();
  // The reviewer and the terminal are the members the delegation cases name, so a delegation
  // recorded before its refusal would raise this sum.
  const std::size_t events = store().events(reviewer.id).size() + store().events(terminal.id).size();
  for (const Case& c : cases)
    EXPECT_EQ(refusal(c.tool, c.arguments), c.refusal) << c.tool << " " << c.arguments.dump();

  EXPECT_EQ(store().sessions().size(), sessions);
  EXPECT_EQ(store().edgesInTeam(made.team.id).size(), edges);
  EXPECT_EQ(store().events(reviewer.id).size() + store().events(terminal.id).size(), events);
  EXPECT_TRUE(hasTmuxSession(lead.tmuxName));
  EXPECT_NE(reload(lead.id).status, SessionStatus::stopped);
  // The refused "ls" did not start the terminal in order to deliver the task.
  EXPECT_FALSE(hasTmuxSession(terminal.tmuxName));
}

// Three members are spawned in turn, the first with its own worktree, the second sharing, the
// third waiting. The closing list depends on all of them, so a new spawn in between shifts its
// indexes and counts.
TEST_F(TeamMcpToolCalls, SpawnedMembersJoinTheTeamAsTheArgumentsSay) {
  // Only a role: the caller's agent, no provider, model, responsibilities or prompt, its own worktree,
  // an edge from the orchestrator, started.
  const json plain =
      answer("team_spawn_member", {{"role", "Revisor de Segurança"}, {"provider", ""}, {"model", 3}});
  // The expected answer is built from the stored row, so the tool's reply and the database have to
  // agree.
  const store::Session added = reload(plain["id"]);
  // The whole object is compared, so an extra key fails as surely as a missing one. The model
  // given as the number 3 is ignored and comes back empty, and an unset provider is shown as
  // "default".
  EXPECT_EQ(plain, json({{"id", added.id},
                         {"shortId", added.shortId()},
                         {"role", "Revisor de Segurança"},
                         {"agent", "fake"},
                         {"provider", "default"},
                         {"model", ""},
                         {"status", store::rawValue(added.status)},
                         {"worktree", added.worktreePath},
                         {"branch", added.branch.value_or("")}}));
  // The id is made from the title: lower case, accents dropped, blanks turned into hyphens.
  EXPECT_EQ(added.roleId, "revisor-de-seguranca");
  EXPECT_FALSE(added.provider || added.model || added.prompt);
  // Absent and empty responsibilities are both accepted here.
  EXPECT_EQ(added.responsibilities.value_or(""), "");
  EXPECT_TRUE(added.usesWorktree);
  EXPECT_NE(added.worktreePath, lead.worktreePath);
  EXPECT_FALSE(added.isOrchestrator);
  // Slots are filled three to a row, 380 apart across and 280 down, starting at (100, 100). This
  // is the fourth member, index 3, so column 0 of row 1: x = 100, y = 100 + 280 = 380.
  EXPECT_EQ(std::make_pair(*added.canvasX, *added.canvasY), std::make_pair(100.0, 380.0));
  // ASSERT rather than EXPECT, because the next lines index the first edge.
  ASSERT_EQ(edgesTo(added.id).size(), 1u);
  EXPECT_EQ(edgesTo(added.id)[0].fromSessionId, lead.id);
  EXPECT_EQ(edgesTo(added.id)[0].kind, TeamEdgeKind::delegate);
  EXPECT_TRUE(paneReady(added.id));

  // A shared worktree is the orchestrator's; a "/" inside the task is no command.
  const json pair = answer("team_spawn_member", {{"role", "Par"},
                                                 {"responsibilities", ""},
                                                 {"task", "revise src/a.cpp"},
                                                 {"shared_worktree", true},
                                                 {"model", "m-1"}});
  EXPECT_EQ(pair["worktree"], lead.worktreePath);
  EXPECT_EQ(pair["model"], "m-1");
  EXPECT_EQ(reload(pair["id"]).prompt, "revise src/a.cpp");

  // Waiting for a member still at work: queued, its edge from that member, the orchestrator's too.
  setStatus(reviewer.id, SessionStatus::working);
  // The reviewer was just set to working, so the wait is not already over when the member is
  // added. "revisor" finds it by other capitals than its title "Revisor".
  const json later = answer("team_spawn_member",
                            {{"role", "Depois"}, {"depends_on", "revisor"}, {"shared_worktree", "sim"}});
  EXPECT_EQ(later["status"], "queued");
  const store::Session waiting = reload(later["id"]);
  EXPECT_EQ(waiting.dependsOn, reviewer.id);
  EXPECT_EQ(waiting.statusDetail, "esperando Revisor");
  EXPECT_TRUE(waiting.usesWorktree);  // "sim" is no boolean
  std::vector<std::pair<std::string, TeamEdgeKind>> drawn;
  for (const auto& edge : edgesTo(waiting.id)) drawn.emplace_back(edge.fromSessionId, edge.kind);
  // The order is part of the check: the edge from the awaited member comes first, the
  // orchestrator's second. The list below counts on that too.
  EXPECT_EQ(drawn, (std::vector<std::pair<std::string, TeamEdgeKind>>{{reviewer.id, TeamEdgeKind::sequence},
                                                                      {lead.id, TeamEdgeKind::delegate}}));

  // The list: every member with its fourteen keys, edges by creation.
  const json listed = answer("team_list_members");
  // Three members from setup and three spawned here, in the order they joined: the plain one is 3,
  // the sharing one 4, the waiting one 5.
  ASSERT_EQ(listed["members"].size(), 6u);
  EXPECT_EQ(listed["members"][0]["id"], lead.id);
  const store::Session term = reload(terminal.id);
  // An unset provider reads "default" and other unset texts read as empty strings, so a caller
  // finds all the keys whatever the member lacks.
  EXPECT_EQ(listed["members"][2], json({{"id", term.id},
                                        {"shortId", term.shortId()},
                                        {"roleId", "term"},
                                        {"role", "Terminal"},
                                        {"isOrchestrator", false},
                                        {"agent", "shell"},
                                        {"provider", "default"},
                                        {"model", ""},
                                        {"status", "stopped"},
                                        {"statusDetail", ""},
                                        {"worktree", term.worktreePath},
                                        {"sharedWorktree", false},
                                        {"branch", *term.branch},
                                        {"responsibilities", ""}}));
  EXPECT_EQ(listed["members"][4]["sharedWorktree"], true);
  EXPECT_EQ(listed["members"][4]["worktree"], lead.worktreePath);
  // One edge for the plain member, one for the sharing one and two for the waiting one: 1 + 1 + 2
  // = 4.
  EXPECT_EQ(listed["edges"].size(), 4u);
  // The last edge created is the orchestrator's to the waiting member, the second in
  // edgesTo(waiting.id).
  EXPECT_EQ(
      listed["edges"][3],
      json({{"id", edgesTo(waiting.id)[1].id}, {"from", lead.id}, {"to", waiting.id}, {"kind", "delegate"}}));
}

TEST_F(TeamMcpToolCalls, ATeamGrowsToEightMembersAtMost) {
  // Setup made three members, so the five spawns numbered 4 to 8 fill the team exactly. Sharing
  // the orchestrator's worktree spares a new one for each.
  for (int n = 4; n <= 8; ++n)
    EXPECT_EQ(
        refusal("team_spawn_member", {{"role", "Membro " + std::to_string(n)}, {"shared_worktree", true}}),
        "")
        << n;
  // The limit is tested from a team that is known to be full. The stop that follows names its
  // member by role id, "membro-8", made from the title "Membro 8".
  ASSERT_EQ(members().size(), 8u);
  // stopped members count as much as running ones
  EXPECT_EQ(answer("team_stop_member", {{"member", "membro-8"}})["status"], "stopped");
  // The stop left the row in the team, so the count is still eight when the ninth is asked for.
  EXPECT_EQ(refusal("team_spawn_member", {{"role", "Nono"}}),
            "A equipe já tem 8 membros; pare ou remova um antes de criar outro.");
  EXPECT_EQ(members().size(), 8u);
}

TEST_F(TeamMcpToolCalls, AReadCapturesTenToThreeHundredLinesAndIsRecorded) {
  numberedPane(reviewer);
  // Counts calls to output(), both sides of each comparison included, so it can be matched with
  // the recorded events at the end.
  int reads = 0;
  auto output = [&](const json& lines) {
    ++reads;
    json arguments = {{"member", "Revisor"}};
    // A null stands for leaving the key out, which is how output(nullptr) tests a call without
    // "lines".
    if (!lines.is_null()) arguments["lines"] = lines;
    return answer("team_read_output", arguments)["output"].get<std::string>();
  };
  // Each number ends in a newline, the last one too, as in the tool's output.
  auto numbers = [](int from, int to) {
    std::string text;
    while (from <= to) text += std::to_string(from++) + "\n";
    return text;
  };
  // the last lines the pane shows, the blank rows below the prompt left out
  EXPECT_EQ(output(10), numbers(491, 500));
  // 201 to 500 is 300 lines, more than the screen holds, so the read reaches into the history.
  EXPECT_EQ(output(300), numbers(201, 500));
  // 5 and -3 are both raised to 10. That 11 reads differently from 10 shows that the floor is not
  // higher than 10.
  EXPECT_EQ(output(5), output(10));
  EXPECT_EQ(output(-3), output(10));
  EXPECT_NE(output(11), output(10));
  EXPECT_EQ(output(1000), output(300));
  // The largest unsigned 64-bit number would be -1 if it were narrowed to a signed one, and would
  // then be raised to 10. It has to be lowered to 300 like any other large value.
  EXPECT_EQ(output(json(18446744073709551615ull)), output(300));
  // 299 passes unchanged, so the ceiling is not below 300.
  EXPECT_NE(output(299), output(300));
  // A string, a floating-point number and a missing key all fall back to 60; even 60.0 is not
  // taken as an integer. The string "100" is not converted, or it would show 100 lines.
  EXPECT_EQ(output("100"), output(60));
  EXPECT_EQ(output(60.0), output(60));
  EXPECT_EQ(output(nullptr), output(60));
  // Shows that one line more changes the output, so the three equalities above do tell 60 from its
  // neighbour.
  EXPECT_NE(output(60), output(61));
  // Reads whose line count was adjusted are recorded like the others, one event a call.
  EXPECT_EQ(countEvents(reviewer.id, store::EventKind::teamRead), reads);
  EXPECT_EQ(lastDetail(reviewer.id, store::EventKind::teamRead), "Orquestrador leu saída de Revisor");

  // Two new files, one of them inside a new directory, make the changedFiles of 2 expected below.
  zunta::testing::writeText(fs::path(reviewer.worktreePath) / "a.txt", "a\n");
  zunta::testing::writeText(fs::path(reviewer.worktreePath) / "b" / "c.txt", "c\n");
  // With its tmux session gone the member can still be read: the call succeeds, and a fixed
  // sentence takes the place of the output.
  killTmuxSession(reviewer.tmuxName);
  const json gone = answer("team_read_output", {{"member", reviewer.id}});
  EXPECT_EQ(gone, json({{"id", reviewer.id},
                        {"shortId", reviewer.shortId()},
                        {"role", "Revisor"},
                        {"status", "stopped"},
                        {"statusDetail", ""},
                        {"changedFiles", 2},
                        {"output", "(sessão sem terminal ativo no momento)"}}));
  // The read that found no terminal is recorded as well.
  EXPECT_EQ(countEvents(reviewer.id, store::EventKind::teamRead), reads + 1);
}

}  // namespace
}  // namespace zunta::teams::testing
