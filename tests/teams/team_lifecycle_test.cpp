// A whole team at once: start, stop and deletion, member by member through the session engine.
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "team_fixture.h"

namespace zunta::teams::testing {
namespace {

using config::WorktreePolicy;
using store::EventKind;
using store::SessionStatus;

// Takes a three-member team through start, stop and deletion, and checks what each step leaves in
// the store, in the tmux panes and on disk. SetUp creates the team anew for each test: two members
// with worktrees of their own, and `dev`, which shares the lead's. The session members are copies
// taken at that moment, so a later status has to be read back with reload() or from the store,
// while ids, paths and tmux names can come from the copies. Tests set up past runs and statuses
// directly in the store, then call the team service and compare.
class TeamLifecycle : public TeamFixture {
 protected:
  void SetUp() override {
    TeamFixture::SetUp();
    made =
        teams->createTeam(request(repositoryProject(), {role("lead", "Líder", true), role("rev", "Revisor"),
                                                        role("dev", "Dev", false, WorktreePolicy::shared)}));
    lead = member(made, "lead");
    reviewer = member(made, "rev");
    dev = member(made, "dev");
  }
  // Fakes an earlier run without launching anything: the native id and a start event go in within
  // one transaction. With nullopt the start event is the sole trace that the member has run, which
  // is what the continue-form test relies on.
  void ranOnce(const std::string& id, std::optional<std::string> nativeId) {
    store().write([&](store::WriteTransaction& tx) {
      tx.modifySession(id, [&](store::Session& s) { s.nativeId = nativeId; });
      auto started = store::SessionEvent::create(id, EventKind::start, SessionStatus::starting, {}, {});
      tx.insert(started);
    });
  }

  TeamService::Team made;
  store::Session lead, reviewer, dev;
};

TEST_F(TeamLifecycle, StartResumesWhatRanFreshensTheRestAndRequeuesTheWaiting) {
  ranOnce(lead.id, "conversa-1");
  ranOnce(reviewer.id, std::nullopt);
  teams->startTeam(made.team.id);
  // Each pane has to be ready before its arguments are read; the assertion stops the test at the
  // first that isn't.
  for (const store::Session& s : {lead, reviewer, dev}) ASSERT_TRUE(paneReady(s.id)) << s.name;
  EXPECT_EQ(paneArguments(lead.id), "run\n" + lead.id + "\n--resume\n");
  EXPECT_EQ(paneArguments(reviewer.id), "run\n" + reviewer.id + "\n");  // no conversation to resume
  EXPECT_EQ(paneArguments(dev.id), "run\n" + dev.id + "\n");

  // All running: only the documents are written again.
  const auto events = store().events(lead.id).size();
  // Removing the folder makes the second start prove itself: the document can exist afterwards
  // only if it was written again, while the unchanged event count shows the lead was not
  // restarted.
  fs::remove_all(fs::path(reviewer.worktreePath) / ".zunta");
  teams->startTeam(made.team.id);
  EXPECT_EQ(store().events(lead.id).size(), events);
  EXPECT_TRUE(fs::exists(fs::path(reviewer.worktreePath) / (".zunta/team-" + made.team.shortId() + ".md")));

  // A stopped member whose parent works, or failed (its pane gone), waits again.
  for (SessionStatus parent : {SessionStatus::working, SessionStatus::error}) {
    // The working pass comes first because it needs the lead's pane alive; this kill is not
    // undone.
    if (parent == SessionStatus::error) killTmuxSession(lead.tmuxName);
    store().write([&](store::WriteTransaction& tx) {
      // Repeated in each pass, since the pass before left the reviewer queued and it must be
      // stopped again to be a candidate.
      tx.execute("UPDATE session SET dependsOn = ?, status = 'stopped' WHERE id = ?", {lead.id, reviewer.id});
    });
    setStatus(lead.id, parent);
    teams->startTeam(made.team.id);
    EXPECT_EQ(reload(reviewer.id).status, SessionStatus::queued);
    EXPECT_EQ(store().events(reviewer.id).back().kind, "team-start");
  }
}

// An agent that keeps no conversation id, as Codex: having run, it continues its last conversation
// (its continue form) instead of being handed its task again; one that never ran starts afresh.
TEST_F(TeamLifecycle, StartContinuesAMemberWithoutAConversationIdByItsContinueForm) {
  // The continue form has no {native_id} placeholder, so it can be used when no conversation id
  // was kept.
  userAgents(
      "[agents.continua]\ncmd = \"continua\"\nprompt = [\"{prompt}\"]\nresume = [\"resume\", "
      "\"{native_id}\"]\ncontinue = [\"resume\", \"--last\"]\n");
  // Both members use the same agent and policy, so the start event that ranOnce adds to the first
  // explains the different arguments.
  const TeamService::Team team = teams->createTeam(request(
      repositoryProject("oficina"), {role("lead", "Líder", true, WorktreePolicy::isolated, "continua"),
                                     role("new", "Novo", false, WorktreePolicy::isolated, "continua")}));
  const store::Session ran = member(team, "lead"), fresh = member(team, "new");
  ranOnce(ran.id, std::nullopt);
  teams->startTeam(team.team.id);
  for (const store::Session& s : {ran, fresh}) ASSERT_TRUE(paneReady(s.id)) << s.name;
  // The flag is passed although there is no native id. In the previous test the reviewer, also run
  // without an id, got none, because its agent is not this one with a continue form.
  EXPECT_EQ(paneArguments(ran.id), "run\n" + ran.id + "\n--resume\n");
  EXPECT_EQ(paneArguments(fresh.id), "run\n" + fresh.id + "\n");
}

TEST_F(TeamLifecycle, StopLeavesFinishedMembersAlone) {
  // One member for each situation stopTeam meets: waiting without a pane, already failed, and,
  // with dev below, really running.
  setStatus(lead.id, SessionStatus::queued);
  setStatus(reviewer.id, SessionStatus::error);
  lifecycle().start(reload(dev.id), session::StartMode::fresh());
  ASSERT_TRUE(paneReady(dev.id));
  teams->stopTeam(made.team.id);
  EXPECT_EQ(reload(lead.id).status, SessionStatus::stopped);
  EXPECT_EQ(reload(reviewer.id).status, SessionStatus::error);
  EXPECT_EQ(reload(dev.id).status, SessionStatus::stopped);
  EXPECT_FALSE(hasTmuxSession(dev.tmuxName));
  // Keeping the status is not enough: no stop event may be recorded for a member that had already
  // ended.
  EXPECT_EQ(countEvents(reviewer.id, EventKind::stop), 0);
}

TEST_F(TeamLifecycle, DeleteRefusesLostWorkUnlessForcedAndRemovesSharedWorktreesWithTheirOwner) {
  zunta::testing::writeText(fs::path(lead.worktreePath) / "a.txt", "x");
  zunta::testing::writeText(fs::path(reviewer.worktreePath) / "b.txt", "y");
  // Two blockers for three members: dev works in the lead's folder, and that folder is reported
  // once, under the lead.
  EXPECT_EQ(teams->deleteBlockers(made.team.id),
            (std::vector<std::string>{"Líder: " + lead.worktreePath + " tem mudanças não commitadas",
                                      "Revisor: " + reviewer.worktreePath + " tem mudanças não commitadas"}));
  EXPECT_EQ(failure([&] { teams->deleteTeam(made.team.id, true, false, false); }).message(),
            "Não apaguei: Líder: " + lead.worktreePath + " tem mudanças não commitadas; Revisor: " +
                reviewer.worktreePath + " tem mudanças não commitadas. Use --force para apagar mesmo assim.");
  // A refusal is all or nothing: the three sessions are still there after the failed call.
  EXPECT_EQ(store().sessionsInTeam(made.team.id).size(), 3u);

  teams->deleteTeam(made.team.id, true, true, true);
  EXPECT_FALSE(store().team(made.team.id));
  EXPECT_TRUE(store().sessions().empty());
  EXPECT_FALSE(fs::exists(lead.worktreePath));  // the sharer went first, so the owner's removal took it
  EXPECT_FALSE(fs::exists(reviewer.worktreePath));
}

TEST_F(TeamLifecycle, ACleanTeamGoesWithItsWorktreesAndDocuments) {
  ASSERT_TRUE(fs::exists(fs::path(lead.worktreePath) / ".zunta"));
  // The team's own documents in `.zunta` do not count as uncommitted work, otherwise this unforced
  // deletion would be refused.
  teams->deleteTeam(made.team.id, true, false, false);
  EXPECT_FALSE(fs::exists(lead.worktreePath));
  EXPECT_FALSE(fs::exists(reviewer.worktreePath));
}

TEST_F(TeamLifecycle, DeleteKeepingWorktreesNeverRefuses) {
  // The same kind of file blocks a deletion that removes worktrees; here the folder is kept, so
  // nothing is lost.
  zunta::testing::writeText(fs::path(lead.worktreePath) / "a.txt", "x");
  teams->deleteTeam(made.team.id, false, false, false);
  EXPECT_FALSE(store().team(made.team.id));
  EXPECT_TRUE(fs::exists(fs::path(lead.worktreePath) / "a.txt"));
  EXPECT_TRUE(fs::exists(reviewer.worktreePath));
  // the kept folders no longer describe a team that is gone
  EXPECT_FALSE(fs::exists(fs::path(lead.worktreePath) / ".zunta"));
  EXPECT_FALSE(fs::exists(fs::path(reviewer.worktreePath) / ".zunta"));
}

// Members of a folder outside git all work in it: the folder stays, the team's documents go, and what
// else lives in `.zunta/` stays.
TEST_F(TeamLifecycle, AFolderOutsideGitLosesTheTeamsDocumentsOnly) {
  // The outcome must be the same for both values, as the folder belongs to the project and not to
  // the team.
  for (const bool removeWorktrees : {true, false}) {
    // std::to_string turns the flag into 1 or 0, giving pasta-1 and pasta-0, so the passes do not
    // share a folder.
    const store::Project folder = folderProject("pasta-" + std::to_string(removeWorktrees));
    const TeamService::Team team =
        teams->createTeam(request(folder, {role("lead", "Líder", true), role("rev", "Revisor")}));
    const fs::path documents = fs::path(folder.path) / ".zunta";
    const store::Session second = member(team, "rev");
    // A handoff named after a member's short id goes with the team; the plain `handoff.md` written
    // further down carries no id and stays.
    zunta::testing::writeText(documents / ("handoff-" + member(team, "lead").shortId() + ".md"), "repasse");
    ASSERT_TRUE(fs::exists(documents / ("team-" + team.team.shortId() + ".md")));
    ASSERT_TRUE(fs::exists(documents / ("team-" + team.team.shortId() + "-" + second.shortId() + ".md")));
    zunta::testing::writeText(fs::path(folder.path) / "notas.txt", "minhas");

    teams->deleteTeam(team.team.id, removeWorktrees, false, false);
    EXPECT_EQ(zunta::testing::readText(fs::path(folder.path) / "notas.txt"), "minhas");
    // The directory itself goes too, once the team's documents were the last things in it.
    EXPECT_FALSE(fs::exists(documents)) << removeWorktrees;

    // a second team's files and the user's own stay
    const TeamService::Team other = teams->createTeam(request(folder, {role("lead", "Líder", true)}));
    // Both teams keep their documents in the same directory, told apart by the short id in the
    // file name.
    const TeamService::Team gone = teams->createTeam(request(folder, {role("lead", "Líder", true)}));
    zunta::testing::writeText(documents / "handoff.md", "resumo");
    teams->deleteTeam(gone.team.id, removeWorktrees, false, false);
    EXPECT_TRUE(fs::exists(documents / ("team-" + other.team.shortId() + ".md")));
    EXPECT_FALSE(fs::exists(documents / ("team-" + gone.team.shortId() + ".md")));
    EXPECT_TRUE(fs::exists(documents / "handoff.md"));
  }
}

}  // namespace
}  // namespace zunta::teams::testing
