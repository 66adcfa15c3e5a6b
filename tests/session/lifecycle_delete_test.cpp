/*
 * Runs session deletion against real git repositories, tmux sessions and the store, then checks
 * which traces of a session remain: its row, its events, its tmux session, its worktree folder and
 * its branch. The tests build sessions through the fixture, change the folder or the row behind
 * the lifecycle's back, and call deleteSession with different options. deleteBlocker is asked
 * separately for the reason a deletion without force would give. The last test turns the roles
 * round: an observer slips a deletion into the middle of a resume, and it is the start that has to
 * give way.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <utility>

#include "foundation/executable_locator.h"
#include "session/lifecycle_fixture.h"
#include "session/session_lifecycle.h"
#include "session/session_observer.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session::testing {
namespace {

namespace fs = std::filesystem;
using Options = SessionLifecycle::DeleteOptions;

class LifecycleDelete : public LifecycleFixture {
 protected:
  // Asks the project's repository rather than the session's worktree, so the answer still works
  // once the worktree folder is gone. The full refs/heads/ prefix keeps a tag or a remote branch
  // of the same name from counting. repositoryProject must already be set, which worktreeSession
  // does.
  bool branchExists(const std::string& branch) {
    auto git = zunta::testing::host().tools().locate("git");
    return foundation::Shell::run(
               zunta::testing::host(), *git,
               {"-C", repositoryProject->path, "rev-parse", "--verify", "--quiet", "refs/heads/" + branch})
        .ok();
  }
  // The temporary stream is destroyed at the end of its statement, so the content is on disk
  // before git add reads it. Each call adds one commit, and the commit counts in the expected
  // messages rely on that.
  void commitIn(const std::string& folder, const std::string& file) {
    std::ofstream(fs::path(folder) / file) << file << "\n";
    git(folder, {"add", file});
    git(folder, {"commit", "-q", "-m", file});
  }
  // wholeTeam is not set here and keeps its default; the test about teams sets it directly.
  static Options options(bool removeWorktree, bool deleteBranch, bool force) {
    Options o;
    o.removeWorktree = removeWorktree;
    o.deleteBranch = deleteBranch;
    o.force = force;
    return o;
  }
  // Nothing of the session was touched.
  void expectIntact(const store::Session& s) {
    // The tmux session is part of the check because a refusal has to come before the pane is
    // killed, not only before the files go.
    EXPECT_TRUE(store().session(s.id).has_value());
    EXPECT_TRUE(hasTmuxSession(s.tmuxName));
    EXPECT_TRUE(fs::exists(s.worktreePath));
  }
};

// Takes one worktree through two kinds of work at risk: a file that was not committed, then
// commits that only the session's branch holds. deleteBlocker returns the bare reason, and
// deleteSession throws the same reason between "Não apaguei: " and the hint about --force.
TEST_F(LifecycleDelete, RefusesToLoseWork) {
  store::Session s = worktreeSession("tarefa");
  const std::string suffix = ". Use --force para apagar mesmo assim.";

  // The file is not added to git, so an untracked file alone is enough to count as an uncommitted
  // change.
  std::ofstream(fs::path(s.worktreePath) / "rascunho.txt") << "novo\n";
  const std::string dirty = s.worktreePath + " tem mudanças não commitadas";
  EXPECT_EQ(lifecycle().deleteBlocker(s.id), dirty);
  auto error = failure([&] { lifecycle().deleteSession(s.id, {}); });
  EXPECT_EQ(error.kind(), foundation::ZuntaError::Kind::unsafeDelete);
  EXPECT_EQ(error.message(), "Não apaguei: " + dirty + suffix);
  expectIntact(s);

  // Committed but only on the session's branch.
  git(s.worktreePath, {"add", "rascunho.txt"});
  git(s.worktreePath, {"commit", "-q", "-m", "rascunho"});
  commitIn(s.worktreePath, "outro.txt");
  // The commit of rascunho.txt and the one made by commitIn put the branch two ahead of its base,
  // hence the 2. The folder has no uncommitted changes by now, so the reason moves on from the
  // files to the commits.
  const std::string unpushed =
      "o branch " + *s.branch + " tem 2 commit(s) que não estão no remoto nem em " + *s.baseBranch;
  EXPECT_EQ(lifecycle().deleteBlocker(s.shortId()), unpushed);
  EXPECT_EQ(failure([&] { lifecycle().deleteSession(s.id, {}); }).message(),
            "Não apaguei: " + unpushed + suffix);
  expectIntact(s);
}

// Clears fields of the row while git stays as it was. The commit is still counted without the
// row's branch, which shows only as "?" in the text.
TEST_F(LifecycleDelete, TheReasonNamesAMissingBranchOrBase) {
  store::Session s = worktreeSession("tarefa");
  commitIn(s.worktreePath, "a.txt");
  lifecycle().update(s.id, [](store::Session& row) { row.branch.reset(); });
  EXPECT_EQ(lifecycle().deleteBlocker(s.id),
            "o branch ? tem 1 commit(s) que não estão no remoto nem em main");

  // Without a base, only an upstream counts.
  lifecycle().update(s.id, [](store::Session& row) { row.baseBranch.reset(); });
  // The commit made above is still unmerged, yet there is no reason to refuse: with neither a base
  // nor an upstream there is nothing to count it against.
  EXPECT_EQ(lifecycle().deleteBlocker(s.id), std::nullopt);
  // With the local main as upstream, the one commit is ahead of something again. The row still has
  // no base to name, so the text falls back to the word "base".
  git(s.worktreePath, {"branch", "--set-upstream-to=main"});
  EXPECT_EQ(lifecycle().deleteBlocker(s.id),
            "o branch ? tem 1 commit(s) que não estão no remoto nem em base");
}

// Pins down the default options: they remove the worktree but leave the branch, so committed work
// can still be reached after the deletion.
TEST_F(LifecycleDelete, ACleanWorktreeGoesAndTheBranchStays) {
  store::Session s = worktreeSession("tarefa");
  EXPECT_EQ(lifecycle().deleteBlocker(s.id), std::nullopt);
  lifecycle().deleteSession(s.shortId(), {});
  EXPECT_FALSE(store().session(s.id).has_value());
  EXPECT_TRUE(store().events(s.id).empty());
  EXPECT_FALSE(hasTmuxSession(s.tmuxName));
  EXPECT_FALSE(fs::exists(s.worktreePath));
  EXPECT_TRUE(branchExists(*s.branch));
}

// Sets up both reasons for refusal at once, an unmerged commit and an untracked file, so force has
// to override the two together.
TEST_F(LifecycleDelete, ForceRemovesUnsavedWorkAndTheBranch) {
  store::Session s = worktreeSession("tarefa");
  commitIn(s.worktreePath, "a.txt");
  std::ofstream(fs::path(s.worktreePath) / "sujo.txt") << "x\n";
  lifecycle().deleteSession(s.id, options(true, true, true));
  EXPECT_FALSE(store().session(s.id).has_value());
  EXPECT_FALSE(fs::exists(s.worktreePath));
  EXPECT_FALSE(branchExists(*s.branch)) << "an unmerged branch goes with -D";
}

// The untracked file would block a deletion that removes the folder, but here the folder stays and
// nothing can be lost, so no force is needed. The branch survives although its deletion was asked
// for, because it is still checked out in the kept worktree.
TEST_F(LifecycleDelete, KeepingTheWorktreeNeverRefusesAndKeepsTheBranch) {
  store::Session s = worktreeSession("tarefa");
  std::ofstream(fs::path(s.worktreePath) / "sujo.txt") << "x\n";
  lifecycle().deleteSession(s.id, options(false, true, false));
  EXPECT_FALSE(store().session(s.id).has_value());
  EXPECT_FALSE(hasTmuxSession(s.tmuxName));
  EXPECT_TRUE(fs::exists(fs::path(s.worktreePath) / "sujo.txt"));
  EXPECT_TRUE(branchExists(*s.branch));
}

// A worktree folder deleted by hand: git's entry of it goes, and so does its branch when asked (git
// would otherwise keep the branch checked out in a folder that is not there).
TEST_F(LifecycleDelete, AWorktreeRemovedByHandIsPrunedAndItsBranchDeletedWhenAsked) {
  // The porcelain format prints a "worktree <path>" line for each entry. The newline at the end of
  // the search text keeps a path that is only the beginning of a longer one from matching.
  auto listed = [&](const std::string& path) {
    auto git = zunta::testing::host().tools().locate("git");
    auto list = foundation::Shell::run(zunta::testing::host(), *git,
                                       {"-C", repositoryProject->path, "worktree", "list", "--porcelain"});
    return list.out.find("worktree " + path + "\n") != std::string::npos;
  };
  store::Session kept = worktreeSession("mantido");
  store::Session asked = worktreeSession("apagado");
  fs::remove_all(kept.worktreePath);
  fs::remove_all(asked.worktreePath);
  // Removing the folder does not remove git's entry of it. Without this check the later
  // expectations could pass even if nothing had been pruned.
  ASSERT_TRUE(listed(asked.worktreePath));

  lifecycle().deleteSession(kept.id, options(true, false, false));
  EXPECT_FALSE(store().session(kept.id).has_value());
  EXPECT_FALSE(listed(kept.worktreePath));
  EXPECT_TRUE(branchExists(*kept.branch));

  // Nothing was committed on this branch, so it can go without force.
  lifecycle().deleteSession(asked.id, options(true, true, false));
  EXPECT_FALSE(store().session(asked.id).has_value());
  EXPECT_FALSE(listed(asked.worktreePath));
  EXPECT_FALSE(branchExists(*asked.branch));

  // With its repository gone as well there is nothing to prune, and the row still goes.
  store::Session orphan = worktreeSession("órfã");
  fs::remove_all(orphan.worktreePath);
  fs::remove_all(repositoryProject->path);
  lifecycle().deleteSession(orphan.id, options(true, false, false));
  EXPECT_FALSE(store().session(orphan.id).has_value());
}

// Puts three sessions on one folder: the one that created it, a second whose row is pointed at it,
// and a plain terminal. The folder and its branch have to outlast the first deletion even though
// that one asks for both to go.
TEST_F(LifecycleDelete, ASharedWorktreeSurvivesUntilItsLastSession) {
  store::Session first = worktreeSession("primeiro");
  auto r = request(*repositoryProject, "segundo");
  r.useWorktree = false;
  store::Session second = lifecycle().create(r);
  // A team member working in another member's worktree.
  lifecycle().update(second.id, [&](store::Session& row) {
    row.worktreePath = first.worktreePath;
    row.branch = first.branch;
    row.usesWorktree = true;
  });
  store::Session terminal = lifecycle().newTerminal(first.id);

  // The second session still works in this folder, so removeWorktree and deleteBranch give way to
  // it. README.md is checked below to show that the contents survive, not just the directory.
  lifecycle().deleteSession(first.id, options(true, true, false));
  EXPECT_FALSE(store().session(first.id).has_value());
  EXPECT_TRUE(fs::exists(fs::path(first.worktreePath) / "README.md"));
  EXPECT_TRUE(branchExists(*first.branch));

  lifecycle().deleteSession(terminal.id, {});
  EXPECT_TRUE(fs::exists(first.worktreePath)) << "a plain terminal never owns its folder";

  // This session did not create the folder, but it is now the last one using it, so the default
  // options are enough to remove it.
  lifecycle().deleteSession(second.id, {});
  EXPECT_FALSE(fs::exists(first.worktreePath));
}

TEST_F(LifecycleDelete, ASessionInTheProjectFolderLeavesTheFolderAlone) {
  // Neither session helper is used in this test, so the project has to be created here before a
  // request can be made for it.
  if (!repositoryProject) repositoryProject = project(makeRepository("repo"));
  auto r = request(*repositoryProject, "aqui");
  r.useWorktree = false;
  store::Session s = lifecycle().create(r);
  std::ofstream(fs::path(repositoryProject->path) / "sujo.txt") << "x\n";
  EXPECT_EQ(lifecycle().deleteBlocker(s.id), std::nullopt);
  // Even with all three options on, the project's own folder and its main branch must survive: the
  // session has no worktree of its own to remove.
  lifecycle().deleteSession(s.id, options(true, true, true));
  EXPECT_FALSE(store().session(s.id).has_value());
  EXPECT_FALSE(hasTmuxSession(s.tmuxName));
  EXPECT_TRUE(fs::exists(fs::path(repositoryProject->path) / "sujo.txt"));
  EXPECT_TRUE(branchExists("main"));
}

// Deleting a session that another waits for releases the waiting one. The table holds the four
// combinations of wholeTeam and childInTeam; only when the whole team goes and the child belongs
// to it does the child stay queued.
TEST_F(LifecycleDelete, SessionsWaitingForItStartFreshUnlessTheirTeamGoesToo) {
  const struct {
    bool wholeTeam, childInTeam, starts;
  } cases[] = {{false, false, true}, {false, true, true}, {true, false, true}, {true, true, false}};
  for (const auto& c : cases) {
    store::Session parent = folderSession("primeiro");
    auto r = request(*folderProject, "depois");
    r.useWorktree = false;
    r.dependsOn = parent.id;
    store::Session child = lifecycle().create(r);
    ASSERT_EQ(child.status, store::SessionStatus::queued);
    // The rounds share one store, so the team's id is built from the parent's id to keep it
    // unique.
    const std::string team = "equipe-" + parent.id;
    store().write([&](store::WriteTransaction& tx) {
      tx.insert(store::TeamRecord::create(team, folderProject->id, "Equipe", std::nullopt, std::nullopt,
                                          store::TimePoint{}));
    });
    lifecycle().update(parent.id, [&](store::Session& s) { s.teamId = team; });
    if (c.childInTeam) lifecycle().update(child.id, [&](store::Session& s) { s.teamId = team; });
    Options o;
    o.wholeTeam = c.wholeTeam;
    lifecycle().deleteSession(parent.id, o);

    store::Session after = reload(child.id);
    // The dependency is cleared in each round, even in the one where the child stays queued, so no
    // row points at a deleted parent.
    EXPECT_EQ(after.dependsOn, std::nullopt);
    EXPECT_EQ(after.status, c.starts ? store::SessionStatus::starting : store::SessionStatus::queued)
        << c.wholeTeam << c.childInTeam;
    EXPECT_EQ(hasTmuxSession(after.tmuxName), c.starts);
    if (c.starts) {
      EXPECT_EQ(store().events(child.id).back().kind, store::rawValue(store::EventKind::start));
      // The recorder writes its arguments before it starts keeping typed bytes, so they can be
      // read once the pane is ready. The child never ran before, so it must start without
      // --resume.
      ASSERT_TRUE(paneReady(child.id));
      EXPECT_EQ(paneArguments(child.id).find("--resume"), std::string::npos);
    }
  }
}

// What another process does between a start's claim of the session and its tmux session: the
// observers of the claim are told in that very gap.
class BetweenClaimAndTmux final : public SessionObserver {
 public:
  std::function<void(const std::string& id)> act;
  void statusChanged(SessionService&, const StatusChange& change) override {
    // act is emptied before it is called, so a further change to starting does not run it again. A
    // test has to set it anew for each start it wants to interrupt.
    if (act && change.status() == store::SessionStatus::starting)
      std::exchange(act, nullptr)(change.session.id);
  }
};

// A deletion that begins while a start is on its way leaves no tmux session for a session that is
// gone: a start that comes after the mark starts nothing, and one that claimed the session first
// closes the tmux session it made once it sees the mark or finds the row gone.
TEST_F(LifecycleDelete, AStartRacingADeletionLeavesNothingRunning) {
  auto between = std::make_shared<BetweenClaimAndTmux>();
  rewire(nullptr, {between});
  // Another process that runs, as the deleter: the one that started this test.
  const pid_t deleter = ::getppid();
  struct Case {
    std::string name;
    bool markedBefore;  // the mark is there when the start claims
    bool rowGone;       // between the claim and tmux, the row goes; else the mark comes
    std::string error;  // empty: the session's not found
  };
  // In the first round the mark precedes the claim, and resume is refused with a message that
  // names the session. In the other two the deletion strikes after the claim, and resume reports
  // the session as not found, whether the row is gone or only marked.
  for (const auto& c :
       std::vector<Case>{{"marcada antes", true, false, "A sessão Marcada antes está sendo apagada."},
                         {"marcada depois", false, false, ""},
                         {"apagada depois", false, true, ""}}) {
    store::Session s = folderSession(c.name);
    lifecycle().stop(s.id);
    ASSERT_FALSE(hasTmuxSession(s.tmuxName)) << c.name;
    // Writes straight to the store, as another process would, without going through the
    // lifecycle's own deletion.
    auto mark = [&](const std::string& id) {
      store().write([&](store::WriteTransaction& tx) {
        if (c.rowGone)
          tx.deleteSession(id);
        else
          tx.setDeletingPid(id, deleter);
      });
    };
    if (c.markedBefore)
      mark(s.id);
    else
      between->act = mark;
    // In the last two rounds the observer runs mark inside this very call, after the session was
    // claimed.
    auto lost = failure([&] { lifecycle().resume(s.id); });
    EXPECT_EQ(lost.message(), c.error.empty() ? "Não encontrado: sessão " + s.id : c.error) << c.name;
    EXPECT_FALSE(hasTmuxSession(s.tmuxName)) << c.name;
    if (c.markedBefore) {
      // A start that finds the mark beforehand must not even claim the session, so it leaves no
      // event behind.
      EXPECT_EQ(countEvents(s.id, "resume"), 0) << c.name;
    }
  }
  // A mark left by a deleter that died counts for nothing (no process has the number pid_max).
  store::Session s = folderSession("sobrou");
  lifecycle().stop(s.id);
  // stoll stops at the newline that ends the file. With a pid_max of 32768, for example, the
  // highest number in use is 32767.
  const long long gone = std::stoll(readText("/proc/sys/kernel/pid_max"));
  store().write([&](store::WriteTransaction& tx) { tx.setDeletingPid(s.id, gone); });
  EXPECT_EQ(lifecycle().resume(s.id).status, store::SessionStatus::starting);
  EXPECT_TRUE(hasTmuxSession(s.tmuxName));
}

}  // namespace
}  // namespace zunta::session::testing
