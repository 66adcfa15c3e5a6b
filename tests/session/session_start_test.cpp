/*
 * Checks what starting a session does: the environment and arguments given to its pane, the tmux
 * session it opens and what it writes to the store. The first tests call sessionEnvironment and
 * runArguments directly, without opening a pane; the later ones call start and then compare tmux,
 * the status and the events. Most begin with a row that is starting but has no tmux session, the
 * state start expects for a fresh run. A start that finds the session already live changes
 * nothing, and one that tmux refuses leaves the row in error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/executable_locator.h"
#include "foundation/zunta_error.h"
#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_service.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"

namespace zunta::session::testing {
namespace {

using store::SessionStatus;

class SessionStart : public SessionFixture {
 protected:
  store::Session make(bool startNow = false) {
    auto r = request(project(makeFolder("projeto")), "tarefa");
    r.useWorktree = false;
    r.startNow = startNow;
    return lifecycle().create(r);
  }
  // Lets a test open or inspect panes directly, without the lifecycle knowing.
  foundation::Tmux tmux() { return zunta::testing::tmuxDriver(); }
};

TEST_F(SessionStart, PaneEnvironment) {
  store::Session s = make();
  // The variables come from the map passed in, not from this process, so each result can be traced
  // to an entry here.
  auto env = lifecycle().sessionEnvironment(
      s, {{"ZUNTA_CLI", ""}, {"LANG", "C"}, {"LC_ALL", "C"}, {"HOME", "/x"}, {"PATH", "/bin"}});
  EXPECT_EQ(env.at("ZUNTA_SESSION_ID"), s.id);
  EXPECT_EQ(env.at("ZUNTA_PROJECT_ID"), s.projectId);
  EXPECT_EQ(env.at("ZUNTA_CONFIG_DIR"), paths.configDir.string());
  EXPECT_EQ(env.at("ZUNTA_STATE_DIR"), paths.stateDir.string());
  EXPECT_EQ(env.at("ZUNTA_CLI"), "") << "copied even when empty";
  EXPECT_EQ(env.at("FORCE_HYPERLINK"), "1");
  // A LANG of C is replaced by a UTF-8 locale. LC_ALL has to go as well, because it overrides LANG
  // and would bring C back.
  EXPECT_TRUE(foundation::UTF8Locale::isUTF8(env.at("LANG")));
  EXPECT_FALSE(env.contains("LC_ALL"));
  EXPECT_FALSE(env.contains("ZUNTA_TEAM_ID"));
  // HOME and PATH were in the map but are not handed on: only chosen variables are copied.
  EXPECT_FALSE(env.contains("HOME"));
  EXPECT_FALSE(env.contains("PATH"));

  // Set on the local copy only; the environment is built from the record passed in, not from the
  // stored row.
  s.teamId = "equipe-1";
  env = lifecycle().sessionEnvironment(
      s, {{"LANG", "pt_BR.UTF-8"}, {"LC_ALL", "pt_BR.UTF-8"}, {"FORCE_HYPERLINK", "0"}});
  EXPECT_EQ(env.at("ZUNTA_TEAM_ID"), "equipe-1");
  // Values that are UTF-8 already pass unchanged, LC_ALL included, and a FORCE_HYPERLINK of 0 wins
  // over the default of 1.
  EXPECT_EQ(env.at("LANG"), "pt_BR.UTF-8");
  EXPECT_EQ(env.at("LC_ALL"), "pt_BR.UTF-8");
  EXPECT_EQ(env.at("FORCE_HYPERLINK"), "0");
  EXPECT_FALSE(env.contains("ZUNTA_CLI"));
}

TEST_F(SessionStart, RunArgumentsByMode) {
  store::Session s = make();
  using M = StartMode;
  EXPECT_EQ(lifecycle().runArguments(s, M::fresh()), (std::vector<std::string>{"run", s.id}));
  EXPECT_EQ(lifecycle().runArguments(s, M::resume()), (std::vector<std::string>{"run", s.id, "--resume"}));
  EXPECT_EQ(lifecycle().runArguments(s, M::fork("abc")),
            (std::vector<std::string>{"run", s.id, "--fork", "abc"}));
  // Only the flag is compared, since the argument after it is a file path made for this call.
  EXPECT_EQ(lifecycle().runArguments(s, M::handoff("x")).at(2), "--prompt-file");
  EXPECT_EQ(store::rawValue(M::handoff("x").eventKind()), "swap-agent");
  EXPECT_EQ(store::rawValue(M::fork("x").eventKind()), "fork");
}

// A handoff prompt holds the user's task and can be long: never on the pane's command line.
TEST_F(SessionStart, HandoffPromptsGoThroughAPrivateFile) {
  store::Session s = make();
  // Each prompt would go wrong on a command line in its own way: one by shell expansion, one by
  // its line break, and one by its length of 65536 characters.
  for (const std::string& prompt :
       {std::string("continue; $(rm -rf ~)"), std::string("linha 1\nlinha 2"), std::string(64 * 1024, 'a')}) {
    auto args = lifecycle().runArguments(s, StartMode::handoff(prompt));
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[2], "--prompt-file");
    std::filesystem::path file = args[3];
    EXPECT_EQ(file.parent_path(), paths.stateDir / "run");
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    // The mask keeps just the permission bits: the owner may read and write, group and others may
    // do nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    EXPECT_EQ(text.str(), prompt);
  }
}

TEST_F(SessionStart, StartOpensTheTmuxSessionOnce) {
  store::Session s = make();
  lifecycle().start(s, StartMode::fresh());
  EXPECT_TRUE(hasTmuxSession(s.tmuxName));
  EXPECT_EQ(countEvents(s.id, "start"), 0) << "already starting: nothing to write";
  std::string pane =
      tmuxRun({"display-message", "-p", "-t", "=" + s.tmuxName + ":", "#{pane_start_command}"});
  // The command tmux was given must contain "run" and this session's id, which ties the pane to
  // the row.
  EXPECT_NE(pane.find("run " + s.id), std::string::npos) << pane;

  status().transition(s.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  // The row is read again because s still says starting; start decides by the status in the record
  // it is given.
  lifecycle().start(reload(s.id), StartMode::resume());
  EXPECT_EQ(countEvents(s.id, "resume"), 0) << "a live session with its tmux session is left alone";
}

TEST_F(SessionStart, FinishedSessionPaneIsReplacedOnlyWhenItHoldsAShell) {
  store::Session s = make();
  auto t = tmux();
  status().transition(s.id, SessionStatus::exited, store::EventKind::exit, std::nullopt, 0);
  // Opens a pane under the session's name by hand, as if a shell had been left behind after the
  // agent ended.
  t.newSession(s.tmuxName, root.string(), {"/bin/sh"});
  // A new pane needs a moment before tmux reports its program, and the next call decides by that
  // program's name.
  eventually([&] { return t.foregroundCommand(s.tmuxName).value_or("") == "sh"; });
  // This question has a side effect: when a finished session's pane holds only an idle shell, it
  // kills the pane and answers no, which frees the name for the next start.
  EXPECT_FALSE(lifecycle().isAlreadyRunning(reload(s.id), t));
  EXPECT_FALSE(t.hasSession(s.tmuxName)) << "the idle shell's pane was killed";

  t.newSession(s.tmuxName, root.string(), {"/bin/sleep", "600"});
  eventually([&] { return t.foregroundCommand(s.tmuxName).value_or("") == "sleep"; });
  try {
    // A running sleep is not an idle shell, so start must throw and leave the pane alone. The
    // message names the session by its title and the program to close.
    lifecycle().start(reload(s.id), StartMode::resume());
    ADD_FAILURE();
  } catch (const foundation::ZuntaError& e) {
    EXPECT_EQ(std::string(e.what()),
              "O terminal da sessão Tarefa está rodando sleep. Feche esse programa antes de retomar.");
  }
  // The refusal comes before any status is written, so the row is still exited.
  EXPECT_EQ(reload(s.id).status, SessionStatus::exited);
}

TEST_F(SessionStart, RefusedTmuxSessionMarksTheSessionFailed) {
  store::Session s = make();
  status().transition(s.id, SessionStatus::exited, store::EventKind::exit, std::nullopt, 0);
  lifecycle().update(s.id, [](store::Session& row) { row.tmuxName = ""; });  // tmux refuses an empty name
  try {
    lifecycle().start(reload(s.id), StartMode::resume());
    ADD_FAILURE();
  } catch (const foundation::ZuntaError& e) {
    EXPECT_EQ(e.kind(), foundation::ZuntaError::Kind::commandFailed);
    store::Session failed = reload(s.id);
    EXPECT_EQ(failed.status, SessionStatus::error);
    EXPECT_EQ(failed.statusDetail, std::string(e.what()));
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves tmux's own words after it open.
    EXPECT_EQ(std::string(e.what()).rfind("Falhou: tmux new-session\n", 0), 0u) << e.what();
    auto evs = events(s.id);
    EXPECT_EQ(evs.back().kind, "start-failed");
    // The resume is recorded before tmux is asked, so the failure follows it: the last two events
    // are resume and then start-failed.
    EXPECT_EQ(evs.at(evs.size() - 2).kind, "resume");
  }
}

TEST_F(SessionStart, ConcurrentStartsLeaveTheSessionLive) {
  store::Session s = make();
  std::vector<std::unique_ptr<SessionService>> services;
  // Each service has its own store on the same database, so the threads meet only in the database
  // and in tmux, as separate processes would.
  for (int i = 0; i < 4; ++i) services.push_back(makeService());
  std::vector<std::thread> threads;
  // All four threads start from the same record, which says starting. Each takes its service
  // pointer by value, since the loop variable moves on before the thread may run.
  for (auto& other : services)
    threads.emplace_back([&, svc = other.get()] { svc->lifecycle().start(s, StartMode::fresh()); });
  for (auto& t : threads) t.join();
  // One thread opens the tmux session and the others find the name taken; that must not count as a
  // failure, or a late thread would mark a running session as error.
  EXPECT_EQ(reload(s.id).status, SessionStatus::starting);
  EXPECT_EQ(countEvents(s.id, "start-failed"), 0);
  EXPECT_TRUE(hasTmuxSession(s.tmuxName));
}

}  // namespace
}  // namespace zunta::session::testing
