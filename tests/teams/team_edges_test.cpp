// Edges between members: the dependency a sequence or handoff edge makes, its removal, and the marks
// of use a front end draws.
#include "session/status_machine.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store/zunta_store.h"
#include "team_fixture.h"

namespace zunta::teams::testing {
namespace {

using store::SessionStatus;
using store::TeamEdgeDirection;
using store::TeamEdgeKind;

class TeamEdges : public TeamFixture {
 protected:
  // Three stopped members and no edges, so each test builds just the graph it needs. The sessions
  // kept here are copies; the tests read the current state with reload().
  void SetUp() override {
    TeamFixture::SetUp();
    made = teams->createTeam(
        request(repositoryProject(), {role("a", "A", true), role("b", "B"), role("c", "C")}));
    a = member(made, "a");
    b = member(made, "b");
    c = member(made, "c");
  }
  // Reads the stored edge afresh on each call. The id must exist, as the result is dereferenced
  // unchecked.
  store::TeamEdgeRecord edge(const std::string& id) {
    return store().read([&](store::ReadTransaction& tx) { return *tx.teamEdge(id); });
  }
  // The edge's last use, moved into the past.
  void usedAgo(const std::string& id, std::chrono::milliseconds ago) {
    store().write([&](store::WriteTransaction& tx) {
      store::TeamEdgeRecord edge = *tx.teamEdge(id);
      // The edge must have been used at least once, or there is no time to move. The shift starts
      // from the stored time, so the test's own running time adds to the age.
      edge.lastActivityAt = *edge.lastActivityAt - ago;
      tx.update(edge);
    });
  }

  TeamService::Team made;
  store::Session a, b, c;
};

TEST_F(TeamEdges, ConnectRefusesSelfAndStrangersAndAnswersTheSameEdgeAgain) {
  EXPECT_EQ(
      failure([&] { teams->connect(made.team.id, a.id, a.id, TeamEdgeKind::delegate, {}, true); }).message(),
      "Uma sessão não pode se ligar a ela mesma");
  EXPECT_EQ(
      failure([&] { teams->connect(made.team.id, a.id, "x", TeamEdgeKind::delegate, {}, true); }).message(),
      "Não encontrado: membro da equipe");
  // The second call names the same pair and kind, so it returns the first edge untouched and the
  // new label is ignored. A different kind between the same members is a separate edge.
  const auto first = teams->connect(made.team.id, a.id, b.id, TeamEdgeKind::delegate, "x", true);
  const auto again = teams->connect(made.team.id, a.id, b.id, TeamEdgeKind::delegate, "other label", true);
  const auto other = teams->connect(made.team.id, a.id, b.id, TeamEdgeKind::handoff, {}, true);
  EXPECT_EQ(again, first);
  EXPECT_NE(other.id, first.id);
  EXPECT_EQ(store().edgesInTeam(made.team.id).size(), 2u);
  EXPECT_EQ(reload(b.id).dependsOn, a.id);  // only the handoff made a dependency
  EXPECT_EQ(reload(c.id).dependsOn, std::nullopt);
}

// While a works, the new edge keeps b queued. The opposite edge is then refused as a circle and
// must leave no row behind.
TEST_F(TeamEdges, ASequenceEdgeHoldsAQueuedTargetUntilItsSourceFinished) {
  setStatus(a.id, SessionStatus::working);
  setStatus(b.id, SessionStatus::queued);
  teams->connect(made.team.id, a.id, b.id, TeamEdgeKind::sequence, {}, true);
  EXPECT_EQ(reload(b.id).status, SessionStatus::queued);
  EXPECT_EQ(
      failure([&] { teams->connect(made.team.id, b.id, a.id, TeamEdgeKind::sequence, {}, true); }).message(),
      "Isso criaria uma dependência circular");
  EXPECT_EQ(store().edgesInTeam(made.team.id).size(), 1u);

  // An idle source counts as finished. The new edge makes b wait for c in place of a, since
  // dependsOn holds one id, and so b starts although a is still working.
  setStatus(c.id, SessionStatus::idle);
  setStatus(b.id, SessionStatus::queued);
  teams->connect(made.team.id, c.id, b.id, TeamEdgeKind::sequence, {}, true);
  EXPECT_EQ(reload(b.id).status, SessionStatus::starting);
  EXPECT_TRUE(paneReady(b.id));
}

TEST_F(TeamEdges, DisconnectReleasesOnlyTheDependencyTheEdgeMade) {
  setStatus(a.id, SessionStatus::working);
  setStatus(b.id, SessionStatus::queued);
  setStatus(c.id, SessionStatus::queued);
  const auto toB = teams->connect(made.team.id, a.id, b.id, TeamEdgeKind::sequence, {}, false);
  const auto toC = teams->connect(made.team.id, a.id, c.id, TeamEdgeKind::handoff, {}, false);
  // From here the stored dependency of c no longer matches the edge from a, so removing that edge
  // must leave it alone.
  status().setDependency(c.id, b.id);  // c now waits for b instead

  teams->disconnect(toB.id);
  // The dependency came from this very edge, so it goes with it, and b, queued until now, starts
  // at once although a is still working.
  EXPECT_EQ(reload(b.id).dependsOn, std::nullopt);
  EXPECT_EQ(reload(b.id).status, SessionStatus::starting);
  teams->disconnect(toC.id);
  EXPECT_EQ(reload(c.id).dependsOn, b.id);
  EXPECT_EQ(reload(c.id).status, SessionStatus::queued);
  EXPECT_TRUE(store().edgesInTeam(made.team.id).empty());
  // Removing an edge that does not exist is accepted quietly.
  EXPECT_NO_THROW(teams->disconnect("no-such-edge"));
}

TEST_F(TeamEdges, FlowsMarkDirectionAndCount) {
  const auto ab = teams->connect(made.team.id, a.id, b.id, TeamEdgeKind::delegate, {}, false);
  const auto ba = teams->connect(made.team.id, b.id, a.id, TeamEdgeKind::delegate, {}, false);
  const auto ac = teams->connect(made.team.id, a.id, c.id, TeamEdgeKind::delegate, {}, false);
  // One flow marks every edge between the two members, each seen from its own source: forward on a
  // to b, reverse on b to a. The edge to c does not join them and stays at zero.
  teams->recordFlow(made.team.id, a.id, b.id);
  EXPECT_EQ(edge(ab.id).lastDirection, TeamEdgeDirection::forward);
  EXPECT_EQ(edge(ba.id).lastDirection, TeamEdgeDirection::reverse);
  EXPECT_EQ(edge(ac.id).interactionCount, 0);

  // The cases run in order, each building on the direction left by the one before. A flow the
  // other way within 4 seconds makes the edge bidirectional: 3900 ms does, exactly 4000 ms does
  // not and gives plain reverse. The 100 ms to spare covers the time the test itself takes.
  struct Case {
    std::chrono::milliseconds ago;
    bool forward;
    TeamEdgeDirection expected;
  } cases[] = {
      {std::chrono::milliseconds(3900), false, TeamEdgeDirection::bidirectional},
      {std::chrono::milliseconds(10000), true, TeamEdgeDirection::forward},
      {std::chrono::milliseconds(4000), false, TeamEdgeDirection::reverse},
      {std::chrono::milliseconds(0), true, TeamEdgeDirection::bidirectional},
  };
  // Starts at one for the flow recorded above; each case must add exactly one more.
  int64_t count = 1;
  for (const Case& c : cases) {
    usedAgo(ab.id, c.ago);
    if (c.forward)
      teams->recordFlow(made.team.id, a.id, b.id);
    else
      teams->recordFlow(made.team.id, b.id, a.id);
    EXPECT_EQ(edge(ab.id).lastDirection, c.expected) << c.ago.count();
    EXPECT_EQ(edge(ab.id).interactionCount, ++count);
  }
  EXPECT_NO_THROW(teams->recordFlow(made.team.id, b.id, c.id));  // no edge joins them: no trace
}

}  // namespace
}  // namespace zunta::teams::testing
