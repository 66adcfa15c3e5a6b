// A member's launch as the pane asks for it: its own context document, on a fresh start the team-mode
// prompt that names that document, and for the orchestrator the team's MCP server.
#include "session/session_launch.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "team_fixture.h"
#include "teams/session_teams.h"

namespace zunta::teams::testing {
namespace {

class TeamLaunch : public TeamFixture {
 protected:
  void SetUp() override {
    TeamFixture::SetUp();
    // The prompt template makes the whole prompt one argument of the command, where the tests can
    // read it.
    userAgents("[agents.fake]\nname = \"Fake\"\ncmd = \"fake\"\nprompt = [\"{prompt}\"]\n");
  }
  std::string prompt(const store::Session& s, session::SessionLaunchOptions options = {}) {
    // Only assembles the launch and starts no pane, but the member's document is written along the
    // way. The last argument is the prompt only when the launch has one, which a resume does not.
    return session::assembleSessionLaunch(*service, s, options).plan.argv.back();
  }
};

TEST_F(TeamLaunch, EachMemberOfASharedFolderIsPointedToItsOwnDocument) {
  RoleSpec lead = role("lead", "Líder", true, config::WorktreePolicy::isolated, "fake");
  lead.prompt = "planejar";
  RoleSpec dev = role("dev", "Dev", false, config::WorktreePolicy::shared, "fake");
  dev.responsibilities = "Codar";
  const auto made = teams->createTeam(request(repositoryProject(), {lead, dev}));
  const std::string team8 = made.team.shortId();
  const store::Session leader = member(made, "lead"), developer = member(made, "dev");
  const fs::path folder = leader.worktreePath;
  // Creating the team already wrote the documents. Without them, the files read at the end can
  // only come from the two launches assembled below.
  fs::remove_all(folder / ".zunta");

  // The parts appear only when there is something to say: the lead has a task but no
  // responsibilities, so that section is missing.
  EXPECT_EQ(
      prompt(leader),
      "[Modo Equipe · Equipe de teste] Seu papel: Líder (Orquestrador).\n\nConsulte o arquivo `.zunta/team-" +
          team8 +
          ".md` para ver os membros conectados, providers/modelos e comandos de "
          "coordenação da equipe.\n\nTarefa:\nplanejar");
  // The reverse case: responsibilities are given and the task section is left out. The document's
  // name carries the member's short id because the folder belongs to the lead.
  EXPECT_EQ(prompt(developer),
            "[Modo Equipe · Equipe de teste] Seu papel: Dev.\n\nSuas responsabilidades:\nCodar\n\n"
            "Consulte o arquivo `.zunta/team-" +
                team8 + "-" + developer.shortId() +
                ".md` para ver os membros conectados, providers/modelos e comandos de "
                "coordenação da equipe.");
  EXPECT_NE(
      zunta::testing::readText(folder / (".zunta/team-" + team8 + ".md")).find("(Líder — Orquestrador)"),
      std::string::npos);
  EXPECT_NE(zunta::testing::readText(folder / (".zunta/team-" + team8 + "-" + developer.shortId() + ".md"))
                .find("`" + developer.shortId() + "` (Dev)"),
            std::string::npos);
}

// An orchestrator added later in a running member's worktree comes first in the team's list; the
// member's document stays the one its prompt named, and the newcomer is pointed to one of its own.
TEST_F(TeamLaunch, AnOrchestratorJoiningAWorktreeLaterLeavesItsMemberTheDocument) {
  RoleSpec dev = role("dev", "Dev", false, config::WorktreePolicy::isolated, "fake");
  // A team may be made without an orchestrator, and its only member gets the plain document name
  // in its own worktree.
  const auto made = teams->createTeam(request(repositoryProject(), {dev}));
  const std::string team8 = made.team.shortId();
  const store::Session developer = member(made, "dev");
  const fs::path folder = developer.worktreePath;
  const std::string own = ".zunta/team-" + team8 + ".md";
  EXPECT_NE(prompt(developer).find("`" + own + "`"), std::string::npos);

  TeamService::NewMember lead;
  lead.teamId = made.team.id;
  lead.roleTitle = "O2";
  lead.agent = "fake";
  lead.isOrchestrator = true;
  lead.worktree = config::WorktreePolicy::shared;
  // Names the session whose worktree is shared, so the newcomer lands in the folder where the
  // plain name is already taken.
  lead.shareWith = developer.id;
  lead.startNow = false;
  const store::Session orchestrator = teams->addMember(lead);
  // Sets the scene for the rest: the newcomer now heads the list, so giving the plain name to the
  // first member in the folder would take the document away from dev.
  ASSERT_EQ(store().sessionsInTeam(made.team.id).front().id, orchestrator.id);
  const std::string theirs = ".zunta/team-" + team8 + "-" + orchestrator.shortId() + ".md";
  EXPECT_NE(prompt(orchestrator).find("`" + theirs + "`"), std::string::npos) << prompt(orchestrator);
  // This rewrites the documents of the whole team, and the next line that of one member. Both ways
  // must agree on the names, or one member's text would end up in the other's file.
  teams->syncContextFiles(made.team.id);
  prompt(developer, {.resume = true});  // a launch of the member writes its document as well

  EXPECT_NE(zunta::testing::readText(folder / own).find("`" + developer.shortId() + "` (Dev)"),
            std::string::npos);
  EXPECT_NE(zunta::testing::readText(folder / theirs).find("(O2 — Orquestrador)"), std::string::npos);
}

TEST_F(TeamLaunch, AResumeRewritesTheDocumentButKeepsItsPrompt) {
  RoleSpec lead = role("lead", "Líder", true, config::WorktreePolicy::isolated, "fake");
  const auto made = teams->createTeam(request(repositoryProject(), {lead}));
  store::Session leader = member(made, "lead");
  const fs::path document = fs::path(leader.worktreePath) / (".zunta/team-" + made.team.shortId() + ".md");
  // Removed so that its return proves the resume wrote it.
  fs::remove(document);
  const auto plan = session::assembleSessionLaunch(*service, leader, {.resume = true}).plan;
  EXPECT_TRUE(fs::exists(document));
  // All arguments are searched, because a resume has no fixed place where a prompt would stand.
  for (const auto& arg : plan.argv) EXPECT_EQ(arg.find("Modo Equipe"), std::string::npos) << arg;
  // A fresh start with nothing to do still tells the orchestrator to coordinate.
  EXPECT_TRUE(prompt(leader, {.withoutTask = true}).ends_with("e consolide os resultados."));
}

// The team server carries the launching process's folders: an MCP client starts it with few variables.
TEST_F(TeamLaunch, OnlyTheOrchestratorGetsTheTeamServerWithItsProcessFolders) {
  const auto made =
      teams->createTeam(request(repositoryProject(), {role("lead", "Líder", true), role("dev", "Dev")}));
  const store::Session leader = member(made, "lead"), developer = member(made, "dev");
  // Asked directly instead of through a whole launch, so the environment and the program path can
  // be chosen freely.
  SessionTeams contribution(tools());
  foundation::Environment environment{{"HOME", "/home/ana"}, {"TMUX_TMPDIR", "/tmp/tm"}};
  session::LaunchContext context{teams->config(), store(), paths, environment, "/opt/zunta bin/zunta"};

  config::McpServer expected;
  expected.id = "zunta-team";
  expected.name = "Zunta Equipe";
  expected.transport = config::McpServer::Transport::stdio;
  // The path holds a blank and is passed on unquoted, as the command is kept apart from its
  // arguments.
  expected.command = "/opt/zunta bin/zunta";
  expected.args = {"mcp-bridge", "--team", made.team.id, "--session", leader.id};
  // The two folders come from the context's paths and not from its environment. HOME is left out,
  // and the tmux folder is handed on because the launching process has it.
  expected.env = {{"ZUNTA_CONFIG_DIR", foundation::SecretValue::literal(paths.configDir.string())},
                  {"ZUNTA_STATE_DIR", foundation::SecretValue::literal(paths.stateDir.string())},
                  {"TMUX_TMPDIR", foundation::SecretValue::literal("/tmp/tm")}};
  EXPECT_EQ(contribution.mcpServers(leader, context), std::vector<config::McpServer>{expected});
  EXPECT_TRUE(contribution.mcpServers(developer, context).empty());

  // The context was built before this and still sees the change, as it refers to this environment.
  // An unset variable must be left out, not passed on empty.
  environment.erase("TMUX_TMPDIR");
  expected.env.erase("TMUX_TMPDIR");
  EXPECT_EQ(contribution.mcpServers(leader, context), std::vector<config::McpServer>{expected});
}

// A session outside a team, or of a team that is gone, keeps its prompt and gets no document.
TEST_F(TeamLaunch, NoTeamNoDocumentAndThePromptAsItWas) {
  // A plain folder is enough here, since the session needs no worktree.
  const store::Project project = folderProject();
  session::NewSession r;
  r.project = project;
  r.prompt = "corrigir";
  r.agent = kMemberAgent;
  r.startNow = false;
  store::Session loner = lifecycle().create(r);
  SessionTeams contribution(tools());
  const foundation::Environment environment;
  session::LaunchContext context{teams->config(), store(), paths, environment, "zunta"};
  EXPECT_EQ(contribution.prompt(loner, std::string("corrigir"), true, context), "corrigir");
  EXPECT_TRUE(contribution.mcpServers(loner, context).empty());
  // Changed only in this copy and not in the store. Even an orchestrator gets nothing when its
  // team id leads to no team.
  loner.teamId = "sumiu";
  loner.isOrchestrator = true;
  // A missing prompt stays missing instead of turning into a text about the team.
  EXPECT_EQ(contribution.prompt(loner, std::nullopt, true, context), std::nullopt);
  // Neither of the two prompt calls may have created the folder for documents.
  EXPECT_FALSE(fs::exists(fs::path(loner.worktreePath) / ".zunta"));
}

}  // namespace
}  // namespace zunta::teams::testing
