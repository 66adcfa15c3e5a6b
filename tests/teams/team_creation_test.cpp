// A whole team in one call, from the checks to the start of its auto-start members.
#include "foundation/config_error.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "team_fixture.h"
#include "teams/team_context.h"

namespace zunta::teams::testing {
namespace {

using config::WorktreePolicy;
using store::SessionStatus;
using store::TeamEdgeKind;

class TeamCreation : public TeamFixture {
 protected:
  // Counted inside a read transaction straight from the team table, because a team row without
  // members would not show up in the session list.
  int64_t teamRows() {
    return store().read([](store::ReadTransaction& tx) { return tx.teams().size(); });
  }
};

// Each request has one fault and the whole message is compared. In the second case the unknown
// agent comes after two good roles, and in the last the repeated id comes third, so checking roles
// one by one while creating them would leave sessions behind before the refusal.
TEST_F(TeamCreation, RefusedRequestsWriteNothing) {
  const store::Project project = repositoryProject();
  RoleSpec unknown = role("c", "C");
  unknown.agent = "nenhum-agente";
  RoleSpec badProvider = role("d", "D");
  // The agent stays the valid default of role(), so the provider is the only thing wrong with this
  // role.
  badProvider.provider = "nenhum-provider";
  struct Case {
    std::vector<RoleSpec> roles;
    std::string message;
  } cases[] = {
      {{}, "A equipe precisa de pelo menos um papel"},
      {{role("a", "A", true), role("b", "B"), unknown}, "Agente desconhecido: nenhum-agente"},
      {{role("a", "A", true), badProvider}, "Provider desconhecido: nenhum-provider"},
      {{role("a", "A", true), role("b", "B"), role("a", "Outro A")},
       "O papel a aparece mais de uma vez na equipe"},
  };
  for (const Case& c : cases) {
    // The message is part of the contract, so the exception is caught and compared instead of only
    // being expected. ADD_FAILURE is reached only when createTeam returns normally.
    try {
      teams->createTeam(request(project, c.roles));
      ADD_FAILURE() << c.message;
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
  // Checked once after the loop: a row left by any of the cases makes these fail.
  EXPECT_EQ(teamRows(), 0);
  EXPECT_TRUE(store().sessions().empty());
}

// A name of blanks falls back to "Equipe", while any other name is kept with its outer blanks. The
// team's goal is trimmed, yet the orchestrator, having no prompt of its own, gets the goal exactly
// as it was sent. The other member gets no prompt.
TEST_F(TeamCreation, NameGoalAndTheOrchestratorsPrompt) {
  const store::Project project = repositoryProject();
  auto r = request(project, {role("lead", "Líder", true), role("dev", "Dev")});
  r.name = " \n ";
  r.goal = "  vender mais \n";
  auto made = teams->createTeam(r);
  EXPECT_EQ(made.team.name, "Equipe");
  EXPECT_EQ(made.team.goal, "vender mais");
  EXPECT_EQ(member(made, "lead").prompt, "  vender mais \n");
  EXPECT_EQ(member(made, "dev").prompt, std::nullopt);

  // The same request is sent again, making a second team in the project: "  Loja  " keeps its
  // blanks and a goal of one blank is trimmed to an empty string.
  r.name = "  Loja  ";
  r.goal = " ";
  made = teams->createTeam(r);
  EXPECT_EQ(made.team.name, "  Loja  ");
  EXPECT_EQ(made.team.goal, "");
}

TEST_F(TeamCreation, MembersAreStoppedMembersStampedAndSharersUseTheirOwnersWorktree) {
  const store::Project project = repositoryProject();
  // The roles are passed as dev, lead, qa, rev. When dev is made there is no qa session to share
  // with yet, so it takes the orchestrator's worktree; qa names lead directly and ends in the same
  // place.
  RoleSpec sharer = role("dev", "Dev", false, WorktreePolicy::shared);
  sharer.shareWorktreeWithRoleId = "qa";  // a sharer listed later: falls back to the orchestrator
  RoleSpec qa = role("qa", "QA", false, WorktreePolicy::shared);
  qa.shareWorktreeWithRoleId = "lead";
  RoleSpec lead = role("lead", "Líder", true);
  // An empty text is stored as no responsibilities at all, whereas the two blanks given to the
  // reviewer below are stored unchanged.
  lead.responsibilities = "";
  lead.canvasX = 10;
  lead.canvasY = 20;
  RoleSpec reviewer = role("rev", "Revisor");
  reviewer.responsibilities = "  ";
  const auto made = teams->createTeam(request(project, {sharer, lead, qa, reviewer}));

  ASSERT_EQ(made.members.size(), 4u);
  // Creation runs over the isolated roles first (lead, rev) and then the shared ones (dev, qa),
  // which is why rev comes second although it was listed last.
  EXPECT_EQ(made.members[0].roleId, "lead");  // store order: orchestrator first, then creation
  EXPECT_EQ(made.members[1].roleId, "rev");   // isolated roles were created first
  const store::Session boss = member(made, "lead");
  // The request leaves startNow false, so nobody may have left the stopped status. The role's name
  // becomes both the session's name and its title, and counts as a custom name.
  for (const auto& s : made.members) {
    EXPECT_EQ(s.status, SessionStatus::stopped) << s.name;
    EXPECT_TRUE(s.customName);
    EXPECT_EQ(s.teamId, made.team.id);
    EXPECT_EQ(s.name, s.roleTitle);
  }
  EXPECT_EQ(boss.responsibilities, std::nullopt);
  EXPECT_EQ(member(made, "rev").responsibilities, "  ");
  EXPECT_EQ(boss.canvasX, 10);
  EXPECT_EQ(boss.canvasY, 20);
  EXPECT_TRUE(boss.usesWorktree);
  // The owner works in a worktree of its own, apart from the project folder; the sharers below
  // must repeat its path and branch.
  EXPECT_NE(boss.worktreePath, project.path);
  for (const char* id : {"dev", "qa"}) {
    const store::Session s = member(made, id);
    EXPECT_FALSE(s.usesWorktree) << id;
    // The source is the orchestrator for dev too, although dev asked for qa.
    EXPECT_EQ(s.worktreeSourceId, boss.id) << id;
    EXPECT_EQ(s.worktreePath, boss.worktreePath) << id;
    EXPECT_EQ(s.branch, boss.branch) << id;
  }
  // A second event here would mean that building the team recorded the same session's creation
  // twice.
  EXPECT_EQ(countEvents(boss.id, store::EventKind::created), 1);
}

// With no isolated role there is no worktree to share when a is made, so a gets its own despite
// its policy. Then b, the orchestrator, shares a's, and c names b as its source instead of a.
TEST_F(TeamCreation, AllSharedRolesShareTheFirstMembersWorktree) {
  const store::Project project = repositoryProject();
  const auto made = teams->createTeam(request(
      project, {role("a", "A", false, WorktreePolicy::shared), role("b", "B", true, WorktreePolicy::shared),
                role("c", "C", false, WorktreePolicy::shared)}));
  const store::Session a = member(made, "a"), b = member(made, "b"), c = member(made, "c");
  EXPECT_TRUE(a.usesWorktree);
  EXPECT_EQ(b.worktreeSourceId, a.id);
  EXPECT_EQ(c.worktreeSourceId, b.id);  // the first orchestrator among those made before it
}

// Five edges are asked for and two survive, in the order of the request. The edge to ghost names
// no role, b to b joins a member to itself, and b to a would close a circle with the first edge. A
// bad edge is dropped without failing the whole team.
TEST_F(TeamCreation, EdgesThatCannotBeMadeAreLeftOut) {
  const store::Project project = repositoryProject();
  const auto made = teams->createTeam(request(project, {role("a", "A", true), role("b", "B"), role("c", "C")},
                                              {{"a", "b", TeamEdgeKind::sequence},
                                               {"a", "ghost", TeamEdgeKind::delegate},
                                               {"b", "b", TeamEdgeKind::delegate},
                                               {"b", "a", TeamEdgeKind::sequence},
                                               {"a", "c", TeamEdgeKind::handoff, "repasse"}}));
  ASSERT_EQ(made.edges.size(), 2u);
  EXPECT_EQ(made.edges[0].kind, TeamEdgeKind::sequence);
  EXPECT_EQ(made.edges[1].kind, TeamEdgeKind::handoff);
  EXPECT_EQ(made.edges[1].label, "repasse");
  // The sequence edge makes its target wait for its source. Had the reverse edge been accepted, a
  // would depend on b as well.
  EXPECT_EQ(member(made, "b").dependsOn, member(made, "a").id);
  EXPECT_EQ(member(made, "a").dependsOn, std::nullopt);
}

TEST_F(TeamCreation, StartNowStartsTheAutoStartMembersAndWritesEveryDocument) {
  const store::Project project = repositoryProject();
  RoleSpec quiet = role("quiet", "Calado");
  // The only member with autoStart off: it must stay stopped even though the request starts the
  // team at once.
  quiet.autoStart = false;
  RoleSpec sharer = role("dev", "Dev", false, WorktreePolicy::shared);
  const auto made =
      teams->createTeam(request(project, {role("lead", "Líder", true), quiet, role("next", "Depois"), sharer},
                                {{"lead", "next", TeamEdgeKind::sequence}}, true));
  // The returned team already shows the new statuses. The member next is started along with the
  // others, although its sequence edge comes from lead, which has only just begun.
  for (const char* id : {"lead", "next", "dev"}) {
    EXPECT_EQ(member(made, id).status, SessionStatus::starting) << id;
    EXPECT_TRUE(paneReady(member(made, id).id)) << id;
  }
  // The status alone could be wrong, so tmux is asked as well.
  EXPECT_EQ(member(made, "quiet").status, SessionStatus::stopped);
  EXPECT_FALSE(hasTmuxSession(member(made, "quiet").tmuxName));

  // The sharer's document is its own: one file per member and folder.
  const store::Session lead = member(made, "lead"), dev = member(made, "dev");
  // The worktree's owner writes to team-<id>.md. The sharer lives in the same folder, so its own
  // short id is added to the name; otherwise one document would overwrite the other.
  const std::string team8 = made.team.shortId();
  const std::string leadFile =
      zunta::testing::readText(fs::path(lead.worktreePath) / (".zunta/team-" + team8 + ".md"));
  const std::string devFile = zunta::testing::readText(
      fs::path(lead.worktreePath) / (".zunta/team-" + team8 + "-" + dev.shortId() + ".md"));
  EXPECT_NE(leadFile.find("(Líder — Orquestrador)"), std::string::npos) << leadFile;
  EXPECT_NE(devFile.find("- **Sessão:** `" + dev.shortId() + "` (Dev)"), std::string::npos) << devFile;
  // A member that was not started gets its document too, under the plain name because its worktree
  // is its own.
  EXPECT_TRUE(fs::exists(fs::path(member(made, "quiet").worktreePath) / (".zunta/team-" + team8 + ".md")));
}

}  // namespace
}  // namespace zunta::teams::testing
