// Role and canvas edits of members, and a live team saved as a template.
#include "store/project_record.h"
#include "store/session_record.h"
#include "team_fixture.h"

namespace zunta::teams::testing {
namespace {

// A team of four roles and two edges, made through the service, is edited by session id and read
// back from the store. One role shares a worktree and the sequence edge leads to qa, which gives
// the export test sharing and both kinds of edge to carry over.
class TeamMemberUpdates : public TeamFixture {
 protected:
  void SetUp() override {
    TeamFixture::SetUp();
    made = teams->createTeam(request(
        repositoryProject(),
        {role("lead", "Líder", true), role("rev", "Revisor"),
         role("dev", "Dev", false, config::WorktreePolicy::shared), role("qa", "QA")},
        {{"lead", "rev", store::TeamEdgeKind::delegate}, {"rev", "qa", store::TeamEdgeKind::sequence}}));
  }
  TeamService::Team made;
};

TEST_F(TeamMemberUpdates, RoleUpdatesTrimClearAndCheckTheAgent) {
  const std::string id = member(made, "rev").id;
  // A title of blanks trims to nothing and leaves the old one in place. The provider is set here
  // so that the next update has one to clear.
  teams->updateRole({.sessionId = id,
                     .roleTitle = " \n",
                     .responsibilities = "  revisar \n",
                     .provider = "x",
                     .model = "m"});
  store::Session s = reload(id);
  EXPECT_EQ(s.roleTitle, "Revisor");
  EXPECT_EQ(s.responsibilities, "revisar");
  EXPECT_EQ(s.model, "m");
  // clearProvider wins over the provider given beside it. Blank responsibilities clear the field,
  // unlike a blank title, which is ignored.
  teams->updateRole({.sessionId = id,
                     .roleTitle = " Crítico ",
                     .responsibilities = "  ",
                     .provider = "y",
                     .clearProvider = true});
  s = reload(id);
  EXPECT_EQ(s.roleTitle, "Crítico");
  // The session's name follows its role title.
  EXPECT_EQ(s.name, "Crítico");
  EXPECT_EQ(s.responsibilities, std::nullopt);
  EXPECT_EQ(s.provider, std::nullopt);
  // The team file in the member's worktree has to be written again on a role change, or it would
  // go on naming the old title.
  EXPECT_NE(
      zunta::testing::readText(fs::path(s.worktreePath) / (".zunta/team-" + made.team.shortId() + ".md"))
          .find("(Crítico)"),
      std::string::npos);

  // The agent is checked before anything is saved, so the new title sent along with it is not
  // stored either.
  EXPECT_THROW(teams->updateRole({.sessionId = id, .roleTitle = "Outro", .agent = "nenhum"}),
               config::ConfigError);
  EXPECT_EQ(reload(id).roleTitle, "Crítico");
  EXPECT_EQ(failure([&] { teams->updateRole({.sessionId = "nada"}); }).message(),
            "Não encontrado: sessão nada");
}

TEST_F(TeamMemberUpdates, CanvasPlacesAndFrames) {
  const std::string id = member(made, "qa").id;
  teams->updateFrame(id, 1, 2, 300, 200);
  // A frame replaces the whole of the one before: the absent width clears the stored 300 instead
  // of keeping it.
  teams->updateFrame(id, 3, 4, std::nullopt, 100);
  const store::Session s = reload(id);
  EXPECT_EQ(s.canvasX, 3);
  EXPECT_EQ(s.canvasWidth, std::nullopt);
  EXPECT_EQ(s.canvasHeight, 100);
  // An unknown id is passed over silently here, whereas updateRole throws for one.
  EXPECT_NO_THROW(teams->updatePosition("nada", 1, 1));
}

TEST_F(TeamMemberUpdates, ExportKeepsRolesSharingAndEdgesUnderTheirKeys) {
  store().write([&](store::WriteTransaction& tx) {
    // Without stored places the export has to lay the roles out itself, and without a role id qa
    // has to be keyed by its short id.
    tx.execute("UPDATE session SET canvasX = NULL, canvasY = NULL WHERE teamId = ?", {made.team.id});
    tx.execute("UPDATE session SET roleId = NULL WHERE id = ?", {member(made, "qa").id});
  });
  const config::TeamTemplate exported = teams->exportTemplate(made.team.id, "minha", "Minha", "desc");
  const std::string qaKey = member(made, "qa").shortId();
  std::vector<std::tuple<std::string, double, double>> roles;
  for (const auto& r : exported.roles) roles.emplace_back(r.id, r.canvasX, r.canvasY);
  // qa comes before dev although dev was created first, so index 3 below is dev. Places run three
  // to a row, 380 apart, with the next row 260 lower: the fourth role lands at x = 100, y = 100 +
  // 260 = 360.
  EXPECT_EQ(roles, (std::vector<std::tuple<std::string, double, double>>{
                       {"lead", 100, 100}, {"rev", 480, 100}, {qaKey, 860, 100}, {"dev", 100, 360}}));
  EXPECT_EQ(exported.roles[3].worktree, config::WorktreePolicy::shared);
  EXPECT_EQ(exported.roles[3].shareWorktreeWith, "lead");
  EXPECT_EQ(exported.roles[0].worktree, config::WorktreePolicy::isolated);
  EXPECT_TRUE(exported.roles[3].autoStart);
  ASSERT_EQ(exported.edges.size(), 2u);
  // The edge ends in the same substitute key that the role was exported under; with any other it
  // would point at no role.
  EXPECT_EQ(exported.edges[1], (config::TeamEdgeDefinition{"rev", qaKey, config::TeamEdgeKind::sequence}));
  // An unknown team is reported as one with no members to save, not as not found.
  EXPECT_EQ(failure([&] { teams->exportTemplate("nada", "x", "X", std::nullopt); }).message(),
            "A equipe não possui nós para salvar");
}

}  // namespace
}  // namespace zunta::teams::testing
