// A member's launch as the pane asks for it: its own context document, and on a fresh start the
// team-mode prompt that names that document.
#include "session/session_launch.h"
#include "team_fixture.h"

namespace zunta::teams::testing {
namespace {

class TeamLaunch : public TeamFixture {
 protected:
  void SetUp() override {
    TeamFixture::SetUp();
    userAgents("[agents.fake]\nname = \"Fake\"\ncmd = \"fake\"\nprompt = [\"{prompt}\"]\n");
  }
  std::string prompt(const store::Session& s, session::SessionLaunchOptions options = {}) {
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
  fs::remove_all(folder / ".zunta");

  EXPECT_EQ(
      prompt(leader),
      "[Modo Equipe · Equipe de teste] Seu papel: Líder (Orquestrador).\n\nConsulte o arquivo `.zunta/team-" +
          team8 +
          ".md` para ver os membros conectados, providers/modelos e comandos de "
          "coordenação da equipe.\n\nTarefa:\nplanejar");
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

TEST_F(TeamLaunch, AResumeRewritesTheDocumentButKeepsItsPrompt) {
  RoleSpec lead = role("lead", "Líder", true, config::WorktreePolicy::isolated, "fake");
  const auto made = teams->createTeam(request(repositoryProject(), {lead}));
  store::Session leader = member(made, "lead");
  const fs::path document = fs::path(leader.worktreePath) / (".zunta/team-" + made.team.shortId() + ".md");
  fs::remove(document);
  const auto plan = session::assembleSessionLaunch(*service, leader, {.resume = true}).plan;
  EXPECT_TRUE(fs::exists(document));
  for (const auto& arg : plan.argv) EXPECT_EQ(arg.find("Modo Equipe"), std::string::npos) << arg;
  // A fresh start with nothing to do still tells the orchestrator to coordinate.
  EXPECT_TRUE(prompt(leader, {.withoutTask = true}).ends_with("e consolide os resultados."));
}

}  // namespace
}  // namespace zunta::teams::testing
