// What the session engine tells the teams: a member's finished turn, and a dependent that starts once
// its parent has finished.
#include "session/status_machine.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "team_fixture.h"
#include "teams/session_teams.h"

namespace zunta::teams::testing {
namespace {

using store::EventKind;
using store::SessionStatus;
using store::TeamEdgeKind;

// Sets up one team of four in a repository project: a lead with a responsibility text, and three
// members without one. The sessions held here are copies taken at setup, good for ids and worktree
// paths; a test that needs the current record passes the id to reload().
class TeamTurns : public TeamFixture {
 protected:
  void SetUp() override {
    TeamFixture::SetUp();
    RoleSpec lead = role("lead", "Líder", true);
    lead.responsibilities = "Coordenar";
    made = teams->createTeam(
        request(repositoryProject(), {lead, role("rev", "Revisor"), role("qa", "QA"), role("doc", "Docs")}));
    boss = member(made, "lead");
    reviewer = member(made, "rev");
    qa = member(made, "qa");
    docs = member(made, "doc");
  }

  TeamService::Team made;
  store::Session boss, reviewer, qa, docs;
};

// Which changes of status the session engine reports hand a member's turn back to its team.
TEST(TeamTurnRule, WaitingReviewIdleOrExitedOfAMemberUnlessStoppedOrFoundGone) {
  // The two sessions differ in the team id alone, so the loner cases show the effect of
  // membership. Status by itself does not settle it: exited returns with kind exit but not with
  // stop, and idle with hook but not with reconcile.
  store::Session member;
  member.teamId = "t-1";
  store::Session loner;
  struct Case {
    const store::Session& session;
    SessionStatus status;
    EventKind kind;
    bool returns;
  } cases[] = {
      {member, SessionStatus::waiting, EventKind::hook, true},
      {member, SessionStatus::review, EventKind::watch, true},
      {member, SessionStatus::idle, EventKind::hook, true},
      {member, SessionStatus::exited, EventKind::exit, true},
      {member, SessionStatus::working, EventKind::hook, false},
      {member, SessionStatus::error, EventKind::exit, false},
      {member, SessionStatus::stopped, EventKind::stop, false},
      {member, SessionStatus::exited, EventKind::stop, false},
      {member, SessionStatus::idle, EventKind::reconcile, false},
      {loner, SessionStatus::waiting, EventKind::hook, false},
      {loner, SessionStatus::idle, EventKind::watch, false},
  };
  for (const Case& c : cases) {
    store::Session now = c.session;
    now.status = c.status;
    const session::StatusChange change{now, SessionStatus::working, c.kind, std::nullopt};
    EXPECT_EQ(returnsTeamTurn(change), c.returns)
        << store::rawValue(c.status) << " " << store::rawValue(c.kind) << " " << c.session.teamId.has_value();
  }
}

// Boss and qa both feed the reviewer. A finished turn still writes one event, not one for each
// edge, and its detail names both feeders by title: "Líder, QA".
TEST_F(TeamTurns, ATurnReturnNamesTheMembersThatFeedIt) {
  teams->connect(made.team.id, boss.id, reviewer.id, TeamEdgeKind::delegate, {}, false);
  teams->connect(made.team.id, qa.id, reviewer.id, TeamEdgeKind::delegate, {}, false);
  struct Case {
    SessionStatus status;
    std::string word;
  } cases[] = {{SessionStatus::review, "pronto para revisar"},
               {SessionStatus::exited, "encerrado"},
               {SessionStatus::waiting, "esperando você"}};
  int expected = 0;
  for (const Case& c : cases) {
    // Back to working before each transition, so that it ends a running turn instead of moving
    // from one finished status to another.
    setStatus(reviewer.id, SessionStatus::working);
    status().transition(reviewer.id, c.status, EventKind::hook, {}, {});
    EXPECT_EQ(countEvents(reviewer.id, EventKind::teamReturn), ++expected);
    EXPECT_EQ(lastDetail(reviewer.id, EventKind::teamReturn),
              "Revisor → Líder, QA: concluiu turno (" + c.word + ")");
  }
  const auto edges = store().edgesInTeam(made.team.id);
  // A return runs against the edge, from the member fed to the one feeding it, hence reverse.
  // Three returns give a count of 3, so connecting the two added nothing to it.
  EXPECT_EQ(edges[0].lastDirection, store::TeamEdgeDirection::reverse);
  EXPECT_EQ(edges[0].interactionCount, 3);

  // Stopped by the user, or nobody feeding it: no return.
  status().transition(reviewer.id, SessionStatus::stopped, EventKind::stop, {}, {});
  setStatus(boss.id, SessionStatus::working);
  // By the rule above this change hands a turn back; no event follows because no edge leads into
  // boss.
  status().transition(boss.id, SessionStatus::idle, EventKind::hook, {}, {});
  EXPECT_EQ(countEvents(reviewer.id, EventKind::teamReturn), expected);
  EXPECT_EQ(countEvents(boss.id, EventKind::teamReturn), 0);
}

TEST_F(TeamTurns, OnlyAHandoffEdgeWritesTheHandoffFile) {
  setStatus(boss.id, SessionStatus::working);
  for (const store::Session& s : {reviewer, qa, docs}) setStatus(s.id, SessionStatus::queued);
  teams->connect(made.team.id, boss.id, reviewer.id, TeamEdgeKind::sequence, {}, false);
  teams->connect(made.team.id, boss.id, qa.id, TeamEdgeKind::handoff, {}, false);
  store().write([&](store::WriteTransaction& tx) {
    tx.modifySession(qa.id, [](store::Session& s) { s.prompt = "  teste tudo \n"; });
  });
  zunta::testing::writeText(fs::path(boss.worktreePath) / "novo.txt", "x\n");

  status().transition(boss.id, SessionStatus::review, EventKind::hook, {}, {});
  // Arguments are read once the pane is ready. The sequence edge starts its dependent with the id
  // alone: no prompt file and no handoff in its worktree.
  ASSERT_TRUE(paneReady(reviewer.id));
  ASSERT_TRUE(paneReady(qa.id));
  EXPECT_EQ(paneArguments(reviewer.id), "run\n" + reviewer.id + "\n");
  EXPECT_FALSE(fs::exists(fs::path(reviewer.worktreePath) / (".zunta/handoff-" + boss.shortId() + ".md")));

  // Named after the parent but placed in the dependent's worktree, so the path in the prompt
  // resolves from where the dependent works.
  const std::string relative = ".zunta/handoff-" + boss.shortId() + ".md";
  EXPECT_EQ(zunta::testing::readText(fs::path(qa.worktreePath) / relative),
            "# Handoff de Líder (" + boss.shortId() +
                ")\n\nResponsabilidade anterior: Coordenar\n\n"
                "## Arquivos alterados no worktree anterior (`" +
                boss.worktreePath + "`)\n```\n?? novo.txt\n```");
  const std::string prompt = "A etapa anterior (Líder) concluiu. Leia o repasse em `" + relative +
                             "` antes de continuar.\n\nteste tudo";
  const std::string args = paneArguments(qa.id);
  const std::string head = "run\n" + qa.id + "\n--prompt-file\n";
  ASSERT_TRUE(args.starts_with(head)) << args;
  // The arguments end in a newline, so the path is what lies between head and that last character;
  // the check on head above keeps substr within range.
  EXPECT_EQ(zunta::testing::readText(args.substr(head.size(), args.size() - head.size() - 1)), prompt);
  EXPECT_EQ(countEvents(qa.id, EventKind::swapAgent), 1);  // the handoff start's kind
}

// A link where the dependent's handoff goes (a repository may commit one) is never written through.
TEST_F(TeamTurns, ALinkWhereTheHandoffGoesIsLeftAsItIs) {
  teams->connect(made.team.id, boss.id, qa.id, TeamEdgeKind::handoff, {}, false);
  const fs::path outside = fs::path(qa.worktreePath).parent_path() / "fora";
  const fs::path precious = outside / "precioso.txt";
  const fs::path zunta = fs::path(qa.worktreePath) / ".zunta";
  for (const bool linkedFolder : {false, true}) {
    SCOPED_TRACE(linkedFolder ? ".zunta" : ".zunta/handoff-*.md");
    // The first round leaves a link to precioso.txt in this folder; remove_all takes away the link
    // itself and does not follow it.
    fs::remove_all(zunta);
    fs::remove_all(outside);
    zunta::testing::writeText(precious, "meu texto\n");
    if (linkedFolder) {
      fs::create_directory_symlink(outside, zunta);
    } else {
      fs::create_directories(zunta);
      fs::create_symlink(precious, zunta / ("handoff-" + boss.shortId() + ".md"));
    }
    const auto prompt = teams->handoffPromptForDependent(reload(boss.id), reload(qa.id));
    // The prompt is still given though no handoff was written: a refused file does not hold the
    // dependent back.
    ASSERT_TRUE(prompt);
    EXPECT_EQ(zunta::testing::readText(precious), "meu texto\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_symlink(linkedFolder ? zunta : zunta / ("handoff-" + boss.shortId() + ".md")));
  }
}

TEST_F(TeamTurns, AQuietParentGivesATitleAlone) {
  const store::Project plain = folderProject();
  const auto other = teams->createTeam(request(plain, {role("a", "A", true), role("b", "B")}));
  const store::Session a = member(other, "a"), b = member(other, "b");
  teams->connect(other.team.id, a.id, b.id, TeamEdgeKind::handoff, {}, false);
  // Neither role has a responsibility, the folder gives no changed files, and b has no prompt of
  // its own, so each of those parts drops out with its heading and blank lines.
  const auto prompt = teams->handoffPromptForDependent(reload(a.id), reload(b.id));
  ASSERT_TRUE(prompt);
  // Both work in the plain folder; no git there, so no changed files either.
  EXPECT_EQ(*prompt, "A etapa anterior (A) concluiu. Leia o repasse em `.zunta/handoff-" + a.shortId() +
                         ".md` antes de continuar.");
  EXPECT_EQ(zunta::testing::readText(fs::path(b.worktreePath) / (".zunta/handoff-" + a.shortId() + ".md")),
            "# Handoff de A (" + a.shortId() + ")");
  // The edge runs from a to b, so the other way round there is no handoff to tell of.
  EXPECT_FALSE(teams->handoffPromptForDependent(reload(b.id), reload(a.id)));
}

}  // namespace
}  // namespace zunta::teams::testing
