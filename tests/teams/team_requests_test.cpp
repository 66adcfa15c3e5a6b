// A creation request built from a team template.
#include "teams/team_requests.h"

#include <gtest/gtest.h>

#include "store/project_record.h"

namespace zunta::teams {
namespace {

// One role fixes its agent and provider and the other leaves both open, so a single template shows
// which values come from the role and which from the defaults passed in. The request is built anew
// for each case, from the same template.
TEST(TeamRequestFromTemplate, NamesAndDefaultsOfRolesAndEdges) {
  config::TeamTemplate team{"t", "Template", std::nullopt, {}, {}};
  config::TeamRoleDefinition fixed;
  fixed.id = "lead";
  fixed.name = "Líder";
  fixed.agent = "codex";
  fixed.provider = "openrouter";
  fixed.isOrchestrator = true;
  fixed.canvasX = 7;
  config::TeamRoleDefinition open;
  open.id = "dev";
  open.name = "Dev";
  open.worktree = config::WorktreePolicy::shared;
  open.shareWorktreeWith = "lead";
  open.autoStart = false;
  team.roles = {fixed, open};
  team.edges = {{"lead", "dev", config::TeamEdgeKind::handoff}};

  store::Project project{.id = "p", .name = "loja", .path = "/loja"};
  // Each case varies the project's defaults and the name given; agent and provider are what the
  // open role should end up with. They stay "claude" and "venice" even when the project says
  // "gemini" and "ollama".
  struct Case {
    std::optional<std::string> projectAgent, projectProvider, name;
    std::string agent, teamName;
    std::optional<std::string> provider;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "claude", "Template", "venice"},
      // the caller's defaults already weigh its options against the project's
      {"gemini", "ollama", " \t\n", "claude", "Template", "venice"},
      {std::nullopt, std::nullopt, " Minha ", "claude", " Minha ", "venice"},
  };
  for (const Case& c : cases) {
    project.defaultAgent = c.projectAgent;
    project.defaultProvider = c.projectProvider;
    auto r =
        CreateTeamRequest::from(team, project, c.name, std::string("objetivo"), "claude", "venice", false);
    // A name of blanks gives way to the template's, but a real one keeps its surrounding blanks: "
    // Minha " is not trimmed.
    EXPECT_EQ(r.name, c.teamName);
    EXPECT_EQ(r.goal, "objetivo");
    EXPECT_EQ(r.templateId, "t");
    EXPECT_FALSE(r.startNow);
    ASSERT_EQ(r.roles.size(), 2u);
    // The role's own agent and provider win over the defaults, which fill in the open role below.
    EXPECT_EQ(r.roles[0].agent, "codex");
    EXPECT_EQ(r.roles[0].provider, "openrouter");
    EXPECT_EQ(r.roles[0].canvasX, 7);
    EXPECT_EQ(r.roles[1].agent, c.agent);
    EXPECT_EQ(r.roles[1].provider, c.provider);
    EXPECT_EQ(r.roles[1].shareWorktreeWithRoleId, "lead");
    // The role's own setting is carried over separately from the request's startNow.
    EXPECT_FALSE(r.roles[1].autoStart);
    EXPECT_EQ(r.roles[1].prompt, std::nullopt);
    ASSERT_EQ(r.edges.size(), 1u);
    EXPECT_EQ(r.edges[0].kind, store::TeamEdgeKind::handoff);
  }
}

}  // namespace
}  // namespace zunta::teams
