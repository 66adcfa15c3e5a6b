// The watcher while the agent starts: nothing typed before the agent reads its terminal or into a
// question on its screen, the start recorded once the agent is ready, and questions shown as soon as
// they are drawn.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "session/status_machine.h"
#include "session/watcher_fixture.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using config::StatusMode;
using std::string;
using store::SessionStatus;
using namespace std::chrono_literals;

class WatcherStart : public testing::WatcherFixture {
 protected:
  string received(const string& folder) {
    return zunta::testing::readText(std::filesystem::path(folder) / "received");
  }
  // The kinds of the session's events with a status, in order ("watch:waiting", "agent-start:working").
  std::vector<string> statusEvents(const string& id) {
    std::vector<string> seen;
    for (const auto& e : events(id))
      if (e.status && e.kind != "created") seen.push_back(e.kind + ":" + string(store::rawValue(*e.status)));
    return seen;
  }
  // The task arrives whole, once, and the start is recorded after it: the first events are `expected`.
  void typedOnceThenStarted(const string& folder, const string& id, const std::vector<string>& expected) {
    EXPECT_TRUE(waitFor([&] { return received(folder) == "corrija o login\n"; })) << received(folder);
    ASSERT_TRUE(waitFor([&] { return countEvents(id, "agent-start") == 1; }));
    std::vector<string> seen = statusEvents(id);
    if (seen.size() > expected.size()) seen.resize(expected.size());
    EXPECT_EQ(seen, expected);
  }
  store::Session startingSession(const string& folder) {
    auto session = makeSession(folder, false);
    status().transition(session.id, SessionStatus::starting, store::EventKind::start, std::nullopt,
                        std::nullopt);
    return reload(session.id);
  }
};

// An agent still loading keeps its terminal in line mode and drops what was typed meanwhile.
TEST_F(WatcherStart, TheTaskWaitsForAnAgentThatStillLoads) {
  const string folder = makeFolder("loading");
  auto session = startingSession(folder);
  startPane("loading", folder,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "printf 'Agente v1\\ncarregando\\n'; sleep 1\n"
            "stty -icanon -echo min 0 time 1; cat > dropped; stty min 1 time 0\n"
            "printf '> \\n'; exec cat > received\n");
  auto options = fastOptions(StatusMode::output);
  options.pendingKeys = "corrija o login";
  options.startKind = store::EventKind::agentStart;
  auto watcher = makeWatcher(session, "loading", options);
  watcher->start();
  go(folder);
  typedOnceThenStarted(folder, session.id, {"start:working", "start:starting", "agent-start:working"});
  EXPECT_EQ(zunta::testing::readText(std::filesystem::path(folder) / "dropped"), "");
  watcher->stop();
}

// A login question first: the session waits with it, and the task is typed only once it is gone.
TEST_F(WatcherStart, TheTaskNeverAnswersAQuestion) {
  const string folder = makeFolder("login");
  auto session = startingSession(folder);
  startPane("login", folder,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "stty -icanon -echo\n"
            "printf 'Would you like to log in? [(y)es, (n)o]:\\n'\n"
            "while [ ! -e answered ]; do sleep 0.05; done\n"
            // The agent's whole screen drawn again, the question gone from it.
            "printf '\\033[H\\033[2J'; i=0; while [ $i -lt 16 ]; do echo \"dica $i\"; i=$((i+1)); done\n"
            "printf '> \\n'; exec cat > received\n");
  auto options = fastOptions(StatusMode::output);
  options.agent.waiting = "\\[\\(y\\)es, \\(n\\)o\\]";
  options.pendingKeys = "corrija o login";
  options.startKind = store::EventKind::agentStart;
  auto watcher = makeWatcher(session, "login", options);
  watcher->start();
  go(folder);
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == SessionStatus::waiting; }));
  EXPECT_EQ(reload(session.id).statusDetail, "Would you like to log in?");
  std::this_thread::sleep_for(1s);  // many checks and looks while the question stands
  std::ofstream(std::filesystem::path(folder) / "answered") << "";
  typedOnceThenStarted(folder, session.id,
                       {"start:working", "start:starting", "watch:waiting", "agent-start:working"});
  watcher->stop();
}

// A resumed agent is starting until it is ready, then idle; its first turn shows as any other.
TEST_F(WatcherStart, TheFirstTurnAfterAResumeShowsWorkingThenIdle) {
  const string folder = makeFolder("resumed");
  auto session = startingSession(folder);
  startPane("resumed", folder,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "stty -icanon -echo\n"
            "i=0; while [ $i -lt 30 ]; do printf 'histórico %s ------------------------------\\n' $i; "
            "i=$((i+1)); done\n"
            "printf '> \\n'; read line\n"
            "i=0; while [ $i -lt 10 ]; do printf 'resposta %s ------------------------------\\n' $i; "
            "sleep 0.05; i=$((i+1)); done\n"
            "printf '> \\n'; exec sleep 600\n");
  auto options = fastOptions(StatusMode::output);
  options.startStatus = SessionStatus::idle;
  options.startKind = store::EventKind::agentResume;
  auto watcher = makeWatcher(session, "resumed", options);
  watcher->start();
  go(folder);
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == SessionStatus::idle; }))
      << ::testing::PrintToString(statusEvents(session.id));
  EXPECT_EQ(statusEvents(session.id),
            (std::vector<string>{"start:working", "start:starting", "agent-resume:idle"}));

  tmuxRun({"send-keys", "-t", "=resumed:", "-l", "continue"});
  tmuxRun({"send-keys", "-t", "=resumed:", "Enter"});
  ASSERT_TRUE(waitFor([&] { return watchEvents(session.id).size() == 2; }))
      << ::testing::PrintToString(statusEvents(session.id));
  EXPECT_EQ(watchEvents(session.id), (std::vector<string>{"working", "idle"}));
  watcher->stop();
}

// A question drawn shows at once, long before the first check.
TEST_F(WatcherStart, AQuestionShowsAsSoonAsItIsDrawn) {
  const string folder = makeFolder("question");
  auto session = makeSession(folder, false);
  startPane("question", folder,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "stty -icanon -echo\n"
            "printf 'Trust this folder?\\n ❯ No, exit\\n   Yes, I trust this folder\\n'; exec sleep 600\n");
  auto options = fastOptions(StatusMode::hooks);
  options.agent.waiting = "Trust this folder\\?";
  options.timing.firstCheck = 30s;
  auto watcher = makeWatcher(session, "question", options);
  watcher->start();
  go(folder);
  const auto drawn = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == SessionStatus::waiting; }));
  EXPECT_LT(std::chrono::steady_clock::now() - drawn, 5s);
  EXPECT_EQ(reload(session.id).statusDetail, "Trust this folder?");
  watcher->stop();
}

// An agent that never gets ready (it never reads its terminal): its start is recorded after the limit,
// and the task, never typed, leaves a trace.
TEST_F(WatcherStart, AnAgentThatNeverGetsReadyGivesUpItsTaskAfterTheLimit) {
  const string folder = makeFolder("never");
  auto session = startingSession(folder);
  startPane("never", folder,
            "while [ ! -e go ]; do sleep 0.05; done\nprintf 'Agente v1\\n'; exec sleep 600\n");
  auto options = fastOptions(StatusMode::output);
  options.pendingKeys = "corrija o login";
  options.startKind = store::EventKind::agentStart;
  options.timing.readyLimit = 1000ms;
  auto watcher = makeWatcher(session, "never", options);
  watcher->start();
  go(folder);
  ASSERT_TRUE(waitFor([&] { return countEvents(session.id, "prompt-failed") == 1; }));
  EXPECT_EQ(events(session.id).back().kind, "agent-start");
  EXPECT_EQ(reload(session.id).status, SessionStatus::idle);
  for (const auto& e : events(session.id)) {
    if (e.kind == "prompt-failed") {
      EXPECT_EQ(e.detail, "o agente não ficou pronto para receber a tarefa em 1 s; ela não foi digitada");
    }
  }
  watcher->stop();
}

}  // namespace
}  // namespace zunta::session
