// The writes of a start that the store refused (a full disk): tried again until they go through, while
// a status some other report has replaced meanwhile is left alone. The refusal is the database's own:
// a trigger that aborts the write as a full disk would, for the start's writes only, so that the other
// reports of the case still go through.
#include "session/start_record.h"

#include <gtest/gtest.h>

#include "session/session_fixture.h"
#include "store/session_record.h"

namespace zunta::session {
namespace {

using namespace std::chrono_literals;
using store::SessionStatus;

class StartRecordWrites : public testing::SessionFixture {
 protected:
  void refuseStartWrites() {
    sql("CREATE TRIGGER cheio_evento BEFORE INSERT ON event WHEN NEW.kind = 'agent-start' "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    sql("CREATE TRIGGER cheio_id BEFORE UPDATE ON session WHEN NEW.nativeId IS NOT OLD.nativeId "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
  }
  void freeTheDisk() {
    sql("DROP TRIGGER cheio_evento");
    sql("DROP TRIGGER cheio_id");
  }
  void sql(const std::string& statement) { zunta::testing::sqlOn(paths.database(), statement); }

  // A session as a start leaves it: starting.
  store::Session starting() {
    auto r = request(project(makeFolder("pasta")), "tarefa");
    r.startNow = false;
    r.useWorktree = false;
    auto session = lifecycle().create(r);
    status().transition(session.id, SessionStatus::starting, store::EventKind::start, std::nullopt,
                        std::nullopt);
    return session;
  }
};

struct Meanwhile {
  const char* name;
  bool hookAsks;   // a hook reports a question before the disk has room again
  bool agentEnds;  // the agent ends (stop) before it has
  SessionStatus status;
  int startEvents;
  bool nativeId;
};

class StartRecordCases : public StartRecordWrites, public ::testing::WithParamInterface<Meanwhile> {};

TEST_P(StartRecordCases, TheStartIsWrittenOnceThereIsRoomUnlessSomethingNewerStands) {
  const Meanwhile& c = GetParam();
  const store::Session session = starting();
  refuseStartWrites();
  StartRecord start(*service, session.id, 100ms);
  start.nativeId("0b9e2c4a-6f0d-4a57-9d1e-2b7d4b1c9a11");
  start.status(SessionStatus::working, store::EventKind::agentStart);
  EXPECT_EQ(reload(session.id).status, SessionStatus::starting);
  EXPECT_TRUE(start.owes());

  if (c.hookAsks)
    status().transition(session.id, SessionStatus::waiting, store::EventKind::hook, "Bash: ls", std::nullopt);
  if (c.agentEnds) start.stop();
  std::this_thread::sleep_for(300ms);  // tries refused meanwhile
  freeTheDisk();

  EXPECT_TRUE(zunta::testing::eventually([&] { return !start.owes(); }, 5s, 20ms));
  std::this_thread::sleep_for(300ms);
  const store::Session now = reload(session.id);
  EXPECT_EQ(now.status, c.status);
  EXPECT_EQ(countEvents(session.id, "agent-start"), c.startEvents);
  EXPECT_EQ(now.nativeId.has_value(), c.nativeId);
}

INSTANTIATE_TEST_SUITE_P(
    Meanwhile, StartRecordCases,
    ::testing::Values(Meanwhile{"Nothing", false, false, SessionStatus::working, 1, true},
                      Meanwhile{"AHookReportedAQuestion", true, false, SessionStatus::waiting, 0, true},
                      Meanwhile{"TheAgentEnded", false, true, SessionStatus::starting, 0, false}),
    [](const ::testing::TestParamInfo<Meanwhile>& info) { return std::string(info.param.name); });

// A write the store takes at once owes nothing, and no thread is left to try.
TEST_F(StartRecordWrites, AWriteTakenAtOnceOwesNothing) {
  const store::Session session = starting();
  StartRecord start(*service, session.id, 100ms);
  start.nativeId("0b9e2c4a-6f0d-4a57-9d1e-2b7d4b1c9a11");
  start.status(SessionStatus::idle, store::EventKind::agentStart);
  EXPECT_FALSE(start.owes());
  EXPECT_EQ(reload(session.id).status, SessionStatus::idle);
  EXPECT_EQ(countEvents(session.id, "agent-start"), 1);
}

}  // namespace
}  // namespace zunta::session
