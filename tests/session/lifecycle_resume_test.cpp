/*
 * Checks how a session gets its pane back or gives rise to another one, through resume, fork and
 * newTerminal. The results are read from the returned row, the event history and the arguments the
 * recorder was started with, which show whether a conversation is continued, forked or begun anew.
 * Those arguments may be read only after paneReady has returned true. The last tests take away the
 * folder or the project a start needs and check what is refused and what is left in the store.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>

#include "foundation/executable_locator.h"
#include "session/lifecycle_fixture.h"
#include "session/session_lifecycle.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session::testing {
namespace {

using store::SessionStatus;

class LifecycleResume : public LifecycleFixture {
 protected:
  // Asks git what is checked out in the folder, so the row's branch field is checked against the
  // real state. On a detached HEAD the result is empty.
  std::string branchOf(const std::string& folder) {
    auto git = zunta::testing::host().tools().locate("git");
    return foundation::Shell::run(zunta::testing::host(), *git, {"-C", folder, "branch", "--show-current"})
        .trimmed();
  }
};

TEST_F(LifecycleResume, AStoppedSessionRunsAgainContinuingItsConversation) {
  store::Session s = folderSession("tarefa");
  ASSERT_TRUE(paneReady(s.id));
  EXPECT_EQ(paneArguments(s.id), "run\n" + s.id + "\n");
  lifecycle().stop(s.id);
  // The file left by the first run would make the next paneReady return at once, and the old
  // arguments could be read before the second recorder has written its own.
  std::filesystem::remove(pane / (s.id + ".typed"));

  store::Session resumed = lifecycle().resume(s.shortId());
  EXPECT_EQ(resumed.status, SessionStatus::starting);
  EXPECT_EQ(events(s.id).back().kind, "resume");
  EXPECT_EQ(events(s.id).back().status, SessionStatus::starting);
  EXPECT_TRUE(hasTmuxSession(s.tmuxName));
  ASSERT_TRUE(paneReady(s.id));
  // The recorder writes one argument to a line. A resumed pane gets the arguments of the first run
  // plus --resume.
  EXPECT_EQ(paneArguments(s.id), "run\n" + s.id + "\n--resume\n");
}

TEST_F(LifecycleResume, ARunningSessionIsLeftAlone) {
  store::Session s = folderSession("tarefa");
  ASSERT_TRUE(paneReady(s.id));
  status().transition(s.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  // Read after the transition, so the row and the event count below already include its effect and
  // any later difference comes from resume.
  const store::Session before = reload(s.id);
  const auto count = events(s.id).size();

  EXPECT_EQ(lifecycle().resume(s.id), before);
  EXPECT_EQ(events(s.id).size(), count);
  EXPECT_EQ(paneArguments(s.id), "run\n" + s.id + "\n") << "the pane was not replaced";
}

TEST_F(LifecycleResume, AForkBranchesOffTheSourcesBranchAndConversation) {
  store::Session source = worktreeSession("x");
  // Gives the source a known name, so that the fork's can be predicted: "x" becomes "Fork de x".
  lifecycle().rename(source.id, "x");
  git(source.worktreePath, {"commit", "-q", "--allow-empty", "-m", "trabalho da origem"});
  // This file exists only in a commit on the source's branch. Finding it in the fork's worktree
  // shows that the fork starts from that branch and not from main.
  std::ofstream(std::filesystem::path(source.worktreePath) / "feito.txt") << "feito\n";
  git(source.worktreePath, {"add", "feito.txt"});
  git(source.worktreePath, {"commit", "-q", "-m", "arquivo"});
  // The fork hands this id to the pane after --fork. The next test leaves it unset and gets a
  // plain run.
  status().setNativeId(source.id, "conversa-1");

  store::Session fork = lifecycle().fork(source.shortId());
  EXPECT_EQ(fork.name, "Fork de x");
  EXPECT_TRUE(fork.customName);
  EXPECT_EQ(fork.agent, source.agent);
  EXPECT_TRUE(fork.usesWorktree);
  EXPECT_NE(fork.worktreePath, source.worktreePath);
  ASSERT_TRUE(fork.branch);
  EXPECT_EQ(fork.branch->rfind("zunta/", 0), 0u);
  // The last five characters are a dash and the first four of the fork's id: an id that begins
  // with 1a2b gives a branch ending in "-1a2b".
  EXPECT_EQ(fork.branch->substr(fork.branch->size() - 5), "-" + fork.id.substr(0, 4));
  EXPECT_EQ(fork.baseBranch, source.branch);
  EXPECT_EQ(branchOf(fork.worktreePath), *fork.branch);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(fork.worktreePath) / "feito.txt"))
      << "the fork sees the source's committed work";
  EXPECT_EQ(fork.status, SessionStatus::starting);

  auto history = events(fork.id);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].kind, "created");
  EXPECT_EQ(history[0].status, SessionStatus::starting);
  // The event only records where the fork came from, with the source's id as detail, so it carries
  // no status; the starting status belongs to the "created" event before it.
  EXPECT_EQ(history[1].kind, "fork");
  EXPECT_EQ(history[1].status, std::nullopt);
  EXPECT_EQ(history[1].detail, source.id);
  ASSERT_TRUE(paneReady(fork.id));
  EXPECT_EQ(paneArguments(fork.id), "run\n" + fork.id + "\n--fork\nconversa-1\n");
}

// The source has neither a conversation nor a worktree, so the fork shares its folder and starts
// like a new session. The "fork" event is written all the same.
TEST_F(LifecycleResume, AForkWithoutConversationStartsFreshInTheSameFolder) {
  store::Session source = folderSession("sem conversa");
  store::Session fork = lifecycle().fork(source.id);
  EXPECT_FALSE(fork.usesWorktree);
  EXPECT_EQ(fork.worktreePath, source.worktreePath);
  EXPECT_EQ(events(fork.id).back().kind, "fork");
  ASSERT_TRUE(paneReady(fork.id));
  EXPECT_EQ(paneArguments(fork.id), "run\n" + fork.id + "\n");
}

TEST_F(LifecycleResume, APlainTerminalSharesTheSourcesFolder) {
  store::Session source = worktreeSession("origem");
  store::Session terminal = lifecycle().newTerminal(source.name);
  EXPECT_EQ(terminal.name, "Terminal · " + source.name);
  EXPECT_EQ(terminal.agent, "shell");
  EXPECT_EQ(terminal.worktreePath, source.worktreePath);
  EXPECT_EQ(terminal.branch, source.branch);
  EXPECT_EQ(terminal.baseBranch, source.baseBranch);
  // The terminal copies the source's folder, branch and base, but must not claim the worktree as
  // its own, because the folder belongs to the source session.
  EXPECT_FALSE(terminal.usesWorktree);
  EXPECT_FALSE(terminal.customName);
  EXPECT_EQ(terminal.prompt, std::nullopt);
  EXPECT_EQ(terminal.tmuxName, "zunta_" + terminal.id.substr(0, 8));
  EXPECT_EQ(terminal.tmuxServer, "zunta");
  EXPECT_EQ(terminal.status, SessionStatus::starting);
  EXPECT_EQ(terminal.projectId, source.projectId);

  auto history = events(terminal.id);
  // Unlike a fork, a terminal has no second event; its origin is in the detail of "created".
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].kind, "created");
  EXPECT_EQ(history[0].status, SessionStatus::starting);
  EXPECT_EQ(history[0].detail, "terminal de " + source.id);
  EXPECT_TRUE(hasTmuxSession(terminal.tmuxName));
}

// tmux would start a pane whose folder is gone in the caller's folder: no start, whatever the mode.
TEST_F(LifecycleResume, AFolderThatIsGoneIsRefusedAndNothingStarts) {
  store::Session own = worktreeSession("própria");
  store::Session plain = folderSession("pasta");
  // Both are stopped first, since resume leaves a running session alone and would not get as far
  // as looking at the folder.
  for (const auto& s : {own, plain}) lifecycle().stop(s.id);
  std::filesystem::remove_all(own.worktreePath);
  std::filesystem::remove_all(plain.worktreePath);

  struct Case {
    store::Session session;
    std::string message;
  };
  // The message tells a lost worktree from a lost plain folder; the ending is the same for both.
  for (const auto& c :
       {Case{own, "O worktree da sessão " + own.name + " não existe mais: " + own.worktreePath},
        Case{plain, "A pasta da sessão " + plain.name + " não existe mais: " + plain.worktreePath}}) {
    const auto count = events(c.session.id).size();
    auto error = failure([&] { lifecycle().resume(c.session.shortId()); });
    EXPECT_EQ(error.kind(), foundation::ZuntaError::Kind::invalid);
    EXPECT_EQ(error.message(), c.message + ". Nada foi iniciado.");
    // The refusal leaves the row stopped and writes no event, so the session can be resumed later
    // if its folder comes back.
    EXPECT_EQ(reload(c.session.id).status, SessionStatus::stopped);
    EXPECT_EQ(events(c.session.id).size(), count);
    EXPECT_FALSE(hasTmuxSession(c.session.tmuxName));
  }

  // A session made beside it cannot start either, and is left in error with the reason.
  EXPECT_EQ(failure([&] { lifecycle().newTerminal(plain.id); }).message(),
            "A pasta da sessão Terminal · " + plain.name + " não existe mais: " + plain.worktreePath +
                ". Nada foi iniciado.");
  // newTerminal throws and returns no id, so the new row has to be found by the beginning of its
  // name.
  auto terminals = store().sessions(true);
  std::erase_if(terminals, [](const store::Session& s) { return s.name.rfind("Terminal · ", 0) != 0; });
  ASSERT_EQ(terminals.size(), 1u);
  // Here the row was created before the start failed. It therefore ends in error with a
  // "start-failed" event, while a refused resume leaves its row as it was.
  EXPECT_EQ(terminals[0].status, SessionStatus::error);
  EXPECT_EQ(events(terminals[0].id).back().kind, "start-failed");
  EXPECT_EQ(terminals[0].statusDetail, "A pasta da sessão Terminal · " + plain.name + " não existe mais: " +
                                           plain.worktreePath + ". Nada foi iniciado.");
}

TEST_F(LifecycleResume, ASourceWithoutProject) {
  store::Session source = folderSession("órfã");
  // Only a connection without foreign keys can leave a session without its project.
  sqlite3* db = nullptr;
  // SQLite enforces foreign keys for each connection separately and by default leaves them off, so
  // this second connection can write a project id that does not exist.
  ASSERT_EQ(sqlite3_open(paths.database().c_str(), &db), SQLITE_OK);
  // The store has the same database open. Waiting up to five seconds for its lock avoids a failure
  // with SQLITE_BUSY.
  sqlite3_busy_timeout(db, 5000);
  const std::string sql = "UPDATE session SET projectId = 'sumiu' WHERE id = '" + source.id + "'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
  EXPECT_EQ(failure([&] { lifecycle().fork(source.id); }).message(), "Não encontrado: projeto da sessão");
  EXPECT_EQ(failure([&] { lifecycle().newTerminal(source.id); }).message(),
            "Não encontrado: projeto da sessão");
}

}  // namespace
}  // namespace zunta::session::testing
