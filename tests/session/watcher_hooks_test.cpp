// The watcher beside an agent whose hooks report its work (Claude Code's): a permission that a hook
// announced keeps the hook's detail while its question is on the screen, and once it is answered
// (no hook follows a "no" or an esc) the status follows the agent back.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "config/zunta_config.h"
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

// A hook's question that the screen does not show: Claude runs its permission hook before it draws
// the question, and a "no" given at once may clear it before any look sees it; no hook follows that
// answer. A question drawn a moment after its hook keeps the hook's waiting.
struct UnseenQuestion {
  const char* name;
  const char* pane;  // after "go"
  SessionStatus status;
  std::vector<string> watched;
};

class WatcherHooksUnseen : public WatcherHooks, public ::testing::WithParamInterface<UnseenQuestion> {};

TEST_P(WatcherHooksUnseen, AHooksQuestionStandsOnlyWhileTheScreenMayStillShowIt) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("agent-u", folder, string("while [ ! -e go ]; do sleep 0.05; done\n") + GetParam().pane);
  auto opts = options();
  opts.timing.hookUnshown = std::chrono::milliseconds(1200);
  auto watcher = makeWatcher(session, "agent-u", opts);
  watcher->start();
  hookAsks(session.id, "Bash: touch a.txt");
  go(folder);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(reload(session.id).status, GetParam().status)
      << tmuxRun({"capture-pane", "-p", "-t", "=agent-u:"});
  EXPECT_EQ(watchEvents(session.id), GetParam().watched);
  watcher->stop();
}

INSTANTIATE_TEST_SUITE_P(
    Questions, WatcherHooksUnseen,
    ::testing::Values(
        UnseenQuestion{"AnsweredNoBeforeAnyLook",
                       "printf 'Do you want to proceed?\\n ❯ 1. Yes\\n   3. No\\n'; sleep 0.05\n"
                       "printf '\\033[H\\033[2J  ⎿  Interrupted · What should Claude do instead?\\n❯ \\n'\n"
                       "exec sleep 600\n",
                       SessionStatus::idle,
                       {"idle"}},
        UnseenQuestion{
            "DrawnAMomentAfterItsHook",
            "sleep 0.4; printf 'Do you want to proceed?\\n ❯ 1. Yes\\n   3. No\\n'; exec sleep 600\n",
            SessionStatus::waiting,
            {}}),
    [](const ::testing::TestParamInfo<UnseenQuestion>& info) { return std::string(info.param.name); });

// Turns that no hook tells of, seen on the screen through Claude's own pattern for its work: "esc to
// interrupt" in its footer through the turn, and while its Stop hook runs too.
struct UntoldTurn {
  const char* name;
  const char* above;  // printed once above the footer
  bool stopHook;      // a turn-end hook comes while the footer still shows the work
  SessionStatus meanwhile;
  std::vector<string> watched;
};

class WatcherHooksTurns : public WatcherHooks, public ::testing::WithParamInterface<UntoldTurn> {};

TEST_P(WatcherHooksTurns, TheScreenTellsOfTheTurnsNoHookTellsOf) {
  const UntoldTurn& c = GetParam();
  static const config::ZuntaConfig catalog = config::ZuntaConfig::load(config::UserTexts{});
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane(
      "agent-v", folder,
      string("while [ ! -e go ]; do sleep 0.05; done\nprintf '") + c.above +
          "\\n'\n"
          "while [ ! -e done ]; do printf '\\r  ⏵⏵ auto mode on · esc to interrupt · %s' $(date +%N); "
          "sleep 0.05; done\n"
          "printf '\\033[H\\033[2J● feito.\\n❯ \\n  ⏵⏵ auto mode on (shift+tab to cycle)\\n'\n"
          "exec sleep 600\n");
  auto opts = options();
  opts.agent.busy = catalog.agent("claude").busy;
  auto watcher = makeWatcher(session, "agent-v", opts);
  watcher->start();
  go(folder);
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));  // the work seen on the screen
  auto turnEnds = [&] {
    status().transition(session.id, SessionStatus::idle, store::EventKind::hook, std::nullopt, std::nullopt);
  };
  if (c.stopHook) turnEnds();
  std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  EXPECT_EQ(reload(session.id).status, c.meanwhile) << ::testing::PrintToString(watchEvents(session.id));

  std::ofstream(std::filesystem::path(folder) / "done") << "";
  ASSERT_TRUE(showsQuietly("agent-v", "feito."));
  if (c.stopHook) turnEnds();
  EXPECT_TRUE(waitFor([&] { return reload(session.id).status == SessionStatus::idle; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(reload(session.id).status, SessionStatus::idle);
  EXPECT_EQ(watchEvents(session.id), c.watched);
  watcher->stop();
}

INSTANTIATE_TEST_SUITE_P(
    Turns, WatcherHooksTurns,
    ::testing::Values(
        // The Stop hook of the turn before came, and the message queued meanwhile runs.
        UntoldTurn{
            "AQueuedMessage", "❯ segunda mensagem\\n✶ Thinking…", true, SessionStatus::working, {"working"}},
        UntoldTurn{
            "WhileItsStopHookRuns", "✻ Unraveling… (running Stop hook · 3s)", true, SessionStatus::idle, {}},
        // No hook ends a turn cut short with esc.
        UntoldTurn{"CutShort", "✶ Thinking…", false, SessionStatus::working, {"idle"}}),
    [](const ::testing::TestParamInfo<UntoldTurn>& info) { return std::string(info.param.name); });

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
