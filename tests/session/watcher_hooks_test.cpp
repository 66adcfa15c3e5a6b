// The watcher beside an agent whose hooks report its work (Claude Code's): a permission that a hook
// announced keeps the hook's detail while its question is on the screen, and once it is answered
// (no hook follows a "no" or an esc) the status follows the agent back.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "session/watcher_fixture.h"
#include "store/session_record.h"

namespace zunta::session {
namespace {

using config::StatusMode;
using std::string;
using store::SessionStatus;

class WatcherHooks : public testing::WatcherFixture {
 protected:
  // The pane asks once "go" exists, reads the answer, then runs `after` (sh).
  void startAsking(const string& pane, const string& folder, const string& after) {
    startPane(pane, folder,
              "while [ ! -e go ]; do sleep 0.05; done\n"
              "printf 'Do you want to proceed?\\n ❯ 1. Yes\\n   3. No\\n'\n"
              "read answer\n"
              "printf '\\033[H\\033[2J'\n"
              "j=0; while [ $j -lt 20 ]; do printf 'resposta %s\\n' $j; j=$((j+1)); done\n" +
                  after + "exec sleep 600\n");
  }

  WatcherOptions options() {
    auto options = fastOptions(StatusMode::hooks);
    options.agent.busy = "esc to interrupt";
    options.agent.waiting = "Do you want to proceed\\?";
    return options;
  }

  void hookAsks(const string& id, const string& detail) {
    status().transition(id, SessionStatus::waiting, store::EventKind::hook, detail, std::nullopt);
  }

  bool showsQuietly(const string& pane, const string& text) {
    return waitFor([&] {
      return tmuxRun({"capture-pane", "-p", "-t", "=" + pane + ":"}).find(text) != string::npos;
    });
  }
};

struct Answer {
  const char* name;
  const char* after;  // what the pane shows once answered
  SessionStatus status;
};

class WatcherHooksAnswers : public WatcherHooks, public ::testing::WithParamInterface<Answer> {};

TEST_P(WatcherHooksAnswers, TheHooksQuestionStaysUntilAnsweredThenTheStatusFollowsTheAgent) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startAsking("agent-p", folder, GetParam().after);
  auto watcher = makeWatcher(session, "agent-p", options());
  watcher->start();
  hookAsks(session.id, "Bash: touch a.txt");
  go(folder);
  ASSERT_TRUE(showsQuietly("agent-p", "3. No"));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // checks that see the question
  EXPECT_EQ(reload(session.id).statusDetail, "Bash: touch a.txt");

  tmuxRun({"send-keys", "-t", "=agent-p:", "3", "Enter"});
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == GetParam().status; }))
      << ::testing::PrintToString(watchEvents(session.id))
      << tmuxRun({"capture-pane", "-p", "-t", "=agent-p:"});
  EXPECT_EQ(watchEvents(session.id), (std::vector<string>{string(store::rawValue(GetParam().status))}));
  watcher->stop();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WatcherHooksAnswers,
    ::testing::Values(Answer{"No", "printf '  ⎿  Interrupted · What should Claude do instead?\\n❯ \\n'\n",
                             SessionStatus::idle},
                      Answer{"YesWhileTheCommandRuns",
                             "while true; do printf '\\r✳ Running… (0:01 · esc to interrupt) "
                             "..........................................'; sleep 0.05; done\n",
                             SessionStatus::working}),
    [](const ::testing::TestParamInfo<Answer>& info) { return std::string(info.param.name); });

// The hook tells of the question the watcher already shows (it came late), and the answer is "no": no
// question of the hook's follows, so the status goes back to the agent, a while after the answer.
TEST_F(WatcherHooks, AHooksLateReportOfTheQuestionShownEndsWithItsAnswer) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startAsking("agent-l", folder, "printf '  ⎿  Interrupted · What should Claude do instead?\\n❯ \\n'\n");
  auto opts = options();
  opts.timing.hookUnshown = std::chrono::milliseconds(1500);
  auto watcher = makeWatcher(session, "agent-l", opts);
  watcher->start();
  go(folder);
  ASSERT_TRUE(waitFor([&] { return reload(session.id).statusDetail == "Do you want to proceed?"; }));
  hookAsks(session.id, "permissão: mcp__zunta-team__team_list_members");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(reload(session.id).statusDetail, "permissão: mcp__zunta-team__team_list_members");

  tmuxRun({"send-keys", "-t", "=agent-l:", "3", "Enter"});
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == SessionStatus::idle; }))
      << ::testing::PrintToString(watchEvents(session.id));
  EXPECT_EQ(watchEvents(session.id), (std::vector<string>{"waiting: Do you want to proceed?", "idle"}));
  watcher->stop();
}

// A hook announces a permission before the watcher has seen its own question (the folder trust)
// answered and before the permission's question is drawn: the watcher leaves that waiting alone, and
// keeps it once the question shows.
TEST_F(WatcherHooks, AHooksPermissionAfterTheWatchersOwnQuestionIsLeftToTheHook) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("agent-t", folder,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "printf 'Trust this folder? (s/n)\\n'\n"
            "read answer\n"
            "printf '\\033[H\\033[2J'\n"
            "j=0; while [ $j -lt 20 ]; do printf 'iniciando %s\\n' $j; j=$((j+1)); done\n"
            "while [ ! -e ask ]; do sleep 0.05; done\n"
            "printf 'Do you want to proceed?\\n ❯ 1. Yes\\n'\n"
            "exec sleep 600\n");
  auto opts = options();
  opts.agent.waiting = "Trust this folder\\?|Do you want to proceed\\?";
  auto watcher = makeWatcher(session, "agent-t", opts);
  watcher->start();
  go(folder);
  ASSERT_TRUE(waitFor([&] { return reload(session.id).statusDetail == "Trust this folder?"; }));

  // The hook's report comes while the pane is quiet, before the watcher sees the answered screen.
  hookAsks(session.id, "permissão: mcp__zunta-team__team_list_members");
  tmuxRun({"send-keys", "-t", "=agent-t:", "s", "Enter"});
  ASSERT_TRUE(showsQuietly("agent-t", "iniciando 19"));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(reload(session.id).status, SessionStatus::waiting);
  std::ofstream(std::filesystem::path(folder) / "ask") << "";
  ASSERT_TRUE(showsQuietly("agent-t", "1. Yes"));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(reload(session.id).statusDetail, "permissão: mcp__zunta-team__team_list_members");
  EXPECT_EQ(watchEvents(session.id), (std::vector<string>{"waiting: Trust this folder?"}));
  watcher->stop();
}

}  // namespace
}  // namespace zunta::session
