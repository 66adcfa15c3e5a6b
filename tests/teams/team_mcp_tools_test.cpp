// The caller check of the team tools over a real database: only the orchestrator of the bridge's own
// team gets through, checked afresh at every call.
#include "teams/team_mcp_tools.h"

#include <gtest/gtest.h>

#include "foundation/zunta_error.h"
#include "session/session_service.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store/zunta_store.h"
#include "support/support.h"
#include "teams/composition.h"
#include "teams/team_mcp_bridge.h"

namespace zunta::teams {
namespace {

using nlohmann::json;

// A real store in a temporary folder is filled with two teams and four sessions: an orchestrator,
// a plain member of the same team, a session without a team, and another team's orchestrator. The
// rows are written straight into the store, so no agent runs; the caller check needs the rows
// alone. One test tries pairs of team and session on the check itself, the other goes through the
// bridge and changes the caller's row between calls.
class TeamMcpToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.configDir = folder / "config";
    paths.stateDir = folder / "state";
    store::ZuntaStore store = store::ZuntaStore::open(paths);
    // The service is composed over the same store that the rows below are written to, so the tools
    // find them.
    service = composeSessionService(store, config::ZuntaConfig::load(paths), zunta::testing::host());
    const auto now = std::chrono::system_clock::now();
    store.write([&](store::WriteTransaction& tx) {
      tx.insert(
          store::Project{.id = "p-1", .name = "loja", .path = (folder / "loja").string(), .createdAt = now});
      tx.insert(store::TeamRecord::create("t-1", "p-1", "Loja", std::nullopt, std::nullopt, now));
      // Both teams belong to one project, so s-outra differs from s-orq by its team and not by its
      // project.
      tx.insert(store::TeamRecord::create("t-2", "p-1", "Outra", std::nullopt, std::nullopt, now));
      auto member = [&](std::string id, std::optional<std::string> team, bool orchestrator) {
        store::Session session = store::Session::create({.id = id,
                                                         .projectId = "p-1",
                                                         .name = id,
                                                         .agent = "claude",
                                                         .worktreePath = (folder / "loja").string(),
                                                         .tmuxName = store::Session::ownTmuxName(id),
                                                         .createdAt = now});
        // Team and orchestrator flag are set on the session after create() and before the insert,
        // so the row is stored complete.
        session.teamId = std::move(team);
        session.isOrchestrator = orchestrator;
        tx.insert(session);
      };
      member("s-orq", "t-1", true);
      member("s-rev", "t-1", false);
      member("s-solo", std::nullopt, false);
      member("s-outra", "t-2", true);
    });
  }

  // Turns the thrown refusal into its text so cases can be compared in a table. An exception of a
  // type other than ZuntaError is not caught and fails the test.
  std::string refusal(const std::string& team, const std::string& session) {
    TeamMcpTools tools(team, session, *service);
    try {
      tools.authorizedCaller();
    } catch (const foundation::ZuntaError& e) {
      return e.message();
    }
    return "";
  }

  // Declared first, so it is destroyed last: the service is gone before the folder holding its
  // database.
  testing::TempFolder folder;
  foundation::ZuntaPaths paths;
  std::unique_ptr<session::SessionService> service;
};

TEST_F(TeamMcpToolsTest, OnlyTheOrchestratorOfTheBridgesOwnTeamGetsThrough) {
  struct Case {
    std::string team, session, refusal;
  };
  // Membership is checked before the role: s-outra is an orchestrator, yet is told that it does
  // not belong to t-1. A session that does not exist gets the same sentence as one from elsewhere,
  // so the text does not tell the two apart.
  std::vector<Case> cases{
      {"t-1", "s-orq", ""},
      {"t-1", "s-rev", "Só o orquestrador da equipe pode usar estas ferramentas."},
      {"t-1", "s-solo", "A sessão s-solo não pertence à equipe t-1."},
      {"t-1", "s-outra", "A sessão s-outra não pertence à equipe t-1."},
      {"t-1", "s-nenhuma", "A sessão s-nenhuma não pertence à equipe t-1."},
      {"t-9", "s-orq", "A sessão s-orq não pertence à equipe t-9."},
      {"", "s-solo", "A sessão s-solo não pertence à equipe ."},
      // ids compare whole: a prefix is not the session
      {"t-1", "s-or", "A sessão s-or não pertence à equipe t-1."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.team, c.session), c.refusal) << c.team << " " << c.session;
}

// The same tools and bridge serve the calls before and after the change, so an answer remembered
// from the first call would let the demoted caller through.
TEST_F(TeamMcpToolsTest, TheCheckIsMadeAfreshAtEveryCall) {
  TeamMcpTools tools("t-1", "s-orq", *service);
  TeamMcpBridge bridge(tools);
  // Past the check, the tool runs.
  EXPECT_EQ(bridge.callTool("team_list_members", json::object())["isError"], false);
  EXPECT_EQ(bridge.callTool("team_nada", json::object()),
            TeamMcpBridge::toolError("Ferramenta desconhecida: team_nada"));
  // The flag is cleared through the store, without telling the tools, as a change made elsewhere
  // would be.
  service->store().write([](store::WriteTransaction& tx) {
    auto caller = tx.session("s-orq");
    caller->isOrchestrator = false;
    tx.update(*caller);
  });
  // The unknown name now gets the caller's refusal instead of "Ferramenta desconhecida", which
  // shows that the caller is checked before the name is looked up.
  for (const std::string name : {"team_list_members", "team_nada"})
    EXPECT_EQ(bridge.callTool(name, json::object()),
              TeamMcpBridge::toolError("Só o orquestrador da equipe pode usar estas ferramentas."))
        << name;
}

}  // namespace
}  // namespace zunta::teams
