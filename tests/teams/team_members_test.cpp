// Members one by one: lookup by reference, addition with its worktree, dependency and edge, adoption.
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/team_records.h"
#include "team_fixture.h"

namespace zunta::teams::testing {
namespace {

using config::WorktreePolicy;
using store::SessionStatus;
using store::TeamEdgeKind;

// The team starts with its orchestrator alone, so the tests know the place, edges and count of
// whatever they add. newMember() gives a request that creates without starting; a test sets the
// few fields it is about and passes the result to addMember.
class TeamMembers : public TeamFixture {
 protected:
  void SetUp() override {
    TeamFixture::SetUp();
    made = teams->createTeam(request(repositoryProject(), {role("lead", "Orquestrador", true)}));
    lead = member(made, "lead");
  }
  TeamService::NewMember newMember(const std::string& title) {
    TeamService::NewMember m;
    m.teamId = made.team.id;
    m.roleTitle = title;
    m.agent = kMemberAgent;
    // Off by default, so that most additions launch no agent; the dependency test turns it on.
    m.startNow = false;
    return m;
  }

  TeamService::Team made;
  store::Session lead;
};

TEST_F(TeamMembers, ReferencesFindOneMemberOrSayWhy) {
  auto first = newMember("Revisor");
  first.roleId = "revisor";
  const store::Session reviewer = teams->addMember(first);
  // Two titles that differ in capitals alone, so that a reference which ignores capitals matches
  // both.
  teams->addMember(newMember("Gêmeo"));
  teams->addMember(newMember("gêmeo"));
  auto upper = reviewer.id.substr(0, 6);
  // toupper is undefined for a negative char, hence the cast to unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  EXPECT_EQ(teams->findMember(reviewer.id, made.team.id).id, reviewer.id);
  // "REVISOR" fits both the role id and the title of the same member; that counts as one match and
  // is not ambiguous.
  EXPECT_EQ(teams->findMember("REVISOR", made.team.id).id, reviewer.id);
  EXPECT_EQ(teams->findMember("orquestrador", made.team.id).id, lead.id);  // its label, other capitals
  EXPECT_EQ(teams->findMember(upper, made.team.id).id, reviewer.id);
  // Neither title is written this way, and the accented letter is folded too, so both twins match.
  EXPECT_EQ(failure([&] { teams->findMember("GÊMEO", made.team.id); }).kind(),
            foundation::ZuntaError::Kind::ambiguous);
  EXPECT_EQ(failure([&] { teams->findMember("ninguém", made.team.id); }).message(),
            "Não encontrado: membro ninguém na equipe");
  EXPECT_EQ(failure([&] { teams->findMember("", made.team.id); }).kind(),
            foundation::ZuntaError::Kind::ambiguous);
  // Even a complete id is not found from another team: the search stays within the team given.
  EXPECT_EQ(failure([&] { teams->findMember(lead.id, "other-team"); }).kind(),
            foundation::ZuntaError::Kind::notFound);
}

TEST_F(TeamMembers, RoleIdsAndCanvasSlots) {
  auto given = newMember("Qualquer");
  // The orchestrator already has this role id, and no suffix is added to tell them apart.
  given.roleId = "lead";
  EXPECT_EQ(teams->addMember(given).roleId, "lead");  // given ids are kept as they are
  std::vector<std::string> ids;
  std::vector<std::pair<double, double>> places;
  // The same title three times: its id is derived once and then numbered from 2 upwards until it
  // is free.
  for (int i = 0; i < 3; ++i) {
    auto m = newMember("Revisor de Código");
    if (i == 2) m.canvasX = 5;  // one coordinate alone: the slot all the same
    const store::Session s = teams->addMember(m);
    ids.push_back(*s.roleId);
    places.emplace_back(*s.canvasX, *s.canvasY);
  }
  EXPECT_EQ(ids,
            (std::vector<std::string>{"revisor-de-codigo", "revisor-de-codigo-2", "revisor-de-codigo-3"}));
  // The lead and the member with the given id hold slots 0 and 1, so these are 2, 3 and 4. With x
  // = 100 + 380 * (slot % 3) and y = 100 + 280 * (slot / 3), slot 2 is (860, 100), slot 3 is (100,
  // 380) and slot 4 is (480, 380).
  EXPECT_EQ(places, (std::vector<std::pair<double, double>>{{860, 100}, {100, 380}, {480, 380}}));
  auto placed = newMember("Posto");
  placed.canvasX = 1;
  placed.canvasY = 2;
  const store::Session s = teams->addMember(placed);
  EXPECT_EQ(std::make_pair(*s.canvasX, *s.canvasY), std::make_pair(1.0, 2.0));
}

TEST_F(TeamMembers, SharedWorktreesFollowTheReferenceElseTheOrchestrator) {
  const store::Session other = teams->addMember(newMember("Outro"));
  auto byPrefix = newMember("Par");
  byPrefix.worktree = WorktreePolicy::shared;
  // The partner may be given in the same ways as findMember accepts, here by the first five
  // characters of its id.
  byPrefix.shareWith = other.id.substr(0, 5);
  const store::Session pair = teams->addMember(byPrefix);
  EXPECT_EQ(pair.worktreePath, other.worktreePath);
  // The sharing member points at the owner of the worktree and is marked as having none of its
  // own.
  EXPECT_EQ(pair.worktreeSourceId, other.id);
  EXPECT_FALSE(pair.usesWorktree);

  auto plain = newMember("Ajudante");
  plain.worktree = WorktreePolicy::shared;
  EXPECT_EQ(teams->addMember(plain).worktreeSourceId, lead.id);

  // The partner is resolved before the session is created, so a reference that finds nobody leaves
  // no half-made member.
  const std::size_t before = store().sessions().size();
  auto unknown = newMember("Perdido");
  unknown.worktree = WorktreePolicy::shared;
  unknown.shareWith = "ninguem";
  EXPECT_EQ(failure([&] { teams->addMember(unknown); }).message(),
            "Não encontrado: membro ninguem na equipe");
  EXPECT_EQ(store().sessions().size(), before);
}

TEST_F(TeamMembers, ADependentWaitsForAWorkingMemberAndStartsAfterAnIdleOne) {
  // The status is set by hand; no agent runs in the lead.
  setStatus(lead.id, SessionStatus::working);
  auto waiting = newMember("Revisor");
  waiting.dependsOnSessionId = lead.id;
  // Asks for a start at once, which the working dependency overrides: the member is queued and
  // gets no tmux session.
  waiting.startNow = true;
  const store::Session queued = teams->addMember(waiting);
  EXPECT_EQ(queued.status, SessionStatus::queued);
  EXPECT_EQ(queued.statusDetail, "esperando Orquestrador");
  EXPECT_EQ(queued.dependsOn, lead.id);
  EXPECT_FALSE(hasTmuxSession(queued.tmuxName));
  const auto edges = store().edgesInTeam(made.team.id);
  ASSERT_EQ(edges.size(), 1u);
  // With no edge asked for, the dependency draws its own, from the awaited member and of kind
  // sequence.
  EXPECT_EQ(edges[0].kind, TeamEdgeKind::sequence);
  EXPECT_EQ(edges[0].fromSessionId, lead.id);
  EXPECT_EQ(edges[0].interactionCount, 1);  // started now: the flow is marked

  // The same lead, now idle, no longer holds anyone back, so the next dependent starts
  // immediately.
  setStatus(lead.id, SessionStatus::idle);
  auto after = newMember("Depois");
  after.dependsOnSessionId = lead.id;
  after.startNow = true;
  const store::Session started = teams->addMember(after);
  EXPECT_EQ(started.status, SessionStatus::starting);
  EXPECT_TRUE(paneReady(started.id));
}

// The dependency and the connection name different members, so two edges are drawn. The kind asked
// for goes to the edge from the awaited member, and the connection from the lead becomes a
// delegate edge. The member is queued even though newMember() left startNow off.
TEST_F(TeamMembers, WaitingForOneAndConnectedFromAnotherKeepsTheWait) {
  const store::Session other = teams->addMember(newMember("Outro"));
  setStatus(other.id, SessionStatus::working);
  auto m = newMember("Fim");
  m.dependsOnSessionId = other.id;
  m.connectFromSessionId = lead.id;
  m.edgeKind = TeamEdgeKind::handoff;
  const store::Session last = teams->addMember(m);
  EXPECT_EQ(last.dependsOn, other.id);
  EXPECT_EQ(last.status, SessionStatus::queued);
  std::vector<std::pair<std::string, TeamEdgeKind>> edges;
  for (const auto& e : store().edgesInTeam(made.team.id)) edges.emplace_back(e.fromSessionId, e.kind);
  EXPECT_EQ(edges, (std::vector<std::pair<std::string, TeamEdgeKind>>{{other.id, TeamEdgeKind::handoff},
                                                                      {lead.id, TeamEdgeKind::delegate}}));
}

TEST_F(TeamMembers, AnExistingSessionBecomesAMember) {
  session::NewSession plain;
  plain.project = *store().project(made.team.projectId);
  plain.name = "Avulsa";
  plain.agent = kMemberAgent;
  // The session is made by the lifecycle, outside any team, so that attaching it is what gives it
  // a role.
  plain.useWorktree = false;
  plain.startNow = false;
  const store::Session loose = lifecycle().create(plain);
  store().write([&](store::WriteTransaction& tx) {
    // Sets one coordinate and leaves the other empty, to show that each is filled separately: x
    // takes the 1 offered below, y keeps its 9 over the 2.
    tx.modifySession(loose.id, [](store::Session& s) { s.canvasY = 9; });
  });
  const store::Session joined =
      teams->attachExistingSession(loose.id, made.team.id, std::nullopt, "Ajudar", 1, 2);
  EXPECT_EQ(joined.teamId, made.team.id);
  // No role title is passed, so the title is the session's name and the role id is derived from
  // it.
  EXPECT_EQ(joined.roleId, "avulsa");
  EXPECT_EQ(joined.roleTitle, "Avulsa");
  EXPECT_EQ(joined.responsibilities, "Ajudar");
  EXPECT_EQ(joined.canvasX, 1);
  EXPECT_EQ(joined.canvasY, 9);  // a place it already had stays
  EXPECT_EQ(failure([&] { teams->attachExistingSession("nada", made.team.id, {}, {}, {}, {}); }).message(),
            "Não encontrado: sessão nada");
  // The session exists this time, so the refusal names the team.
  EXPECT_EQ(failure([&] { teams->attachExistingSession(loose.id, "nada", {}, {}, {}, {}); }).message(),
            "Não encontrado: equipe nada");
}

}  // namespace
}  // namespace zunta::teams::testing
