/*
 * Drives a session service through its status reports and checks what each leaves behind: the
 * stored row, the event list, queued dependents and what observers hear. A case creates sessions
 * that have not been launched, brings them to a state with transition, then reads them again,
 * because the Session that create returned is a copy that later reports do not touch. A parent has
 * to be working before its children are created, or they would not be queued. Dependents start
 * inside the call that releases them, so the checks follow at once, without waiting.
 */
#include <gtest/gtest.h>

#include <thread>

#include "foundation/zunta_error.h"
#include "session/launch_contributor.h"
#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "session/session_observer.h"
#include "session/session_service.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"

namespace zunta::session::testing {
namespace {

using store::SessionStatus;

class SessionTransition : public SessionFixture {
 protected:
  // Stores a session without a worktree and, by default, without launching it. With no parent the
  // row stands at starting, which is why the observer case below sees "starting>working" on its
  // first report; with a parent that is still working it is queued.
  store::Session make(const std::string& task, std::optional<std::string> dependsOn = std::nullopt,
                      bool startNow = false) {
    // Created on the first call and reused afterwards, so a parent and its children share one
    // project. gtest builds a new fixture for each test, so nothing carries over to the next.
    if (!folderProject) folderProject = project(makeFolder("projeto"));
    auto r = request(*folderProject, task);
    r.useWorktree = false;
    r.startNow = startNow;
    r.dependsOn = std::move(dependsOn);
    return lifecycle().create(r);
  }
  std::optional<store::Project> folderProject;
};

// One step of the state machine: from a stored state, a report, and what must follow.
struct Step {
  const char* name;
  // Reached by a transition of kind start before the step itself is reported.
  SessionStatus from;
  // Detail already on the row. It decides whether a report with the same status is a repeat or
  // news.
  std::optional<std::string> fromDetail;
  // The status reported, which differs from result when the report is ignored.
  SessionStatus to;
  store::EventKind kind;
  // Empty means the report carries none; if the step is written, that clears the stored detail.
  std::optional<std::string> detail;
  // A report with an exit code is written even when status and detail are unchanged.
  std::optional<int> exitCode;
  bool writes;           // a row change and an event
  bool changesStatus;    // statusChangedAt moves
  SessionStatus result;  // stored status afterwards
};

// Two rules are checked. A report equal to the row in status and detail, with no exit code, writes
// nothing. A stopped session ignores exit, hook and watch reports, since these can arrive late
// from an agent that was already told to stop, but it accepts start-failed, resume and another
// stop.
TEST_F(SessionTransition, StateMachine) {
  using S = SessionStatus;
  using K = store::EventKind;
  // writes and changesStatus are separate because a row can change while its status stands: exited
  // with "x" reported again with code 3 gives writes true and changesStatus false, so updatedAt
  // moves and statusChangedAt does not.
  const std::vector<Step> steps{
      {"repeat writes nothing", S::working, {}, S::working, K::hook, {}, {}, false, false, S::working},
      {"new detail alone", S::waiting, {}, S::waiting, K::hook, "Permitir?", {}, true, false, S::waiting},
      {"same detail with an exit code", S::exited, "x", S::exited, K::exit, "x", 3, true, false, S::exited},
      {"plain change", S::starting, {}, S::working, K::agentStart, {}, {}, true, true, S::working},
      {"exit after stop is ignored", S::stopped, {}, S::exited, K::exit, {}, 0, false, false, S::stopped},
      {"error exit after stop is ignored",
       S::stopped,
       {},
       S::error,
       K::exit,
       {},
       1,
       false,
       false,
       S::stopped},
      {"hook after stop is ignored", S::stopped, {}, S::working, K::hook, {}, {}, false, false, S::stopped},
      {"watch after stop is ignored", S::stopped, {}, S::idle, K::watch, {}, {}, false, false, S::stopped},
      {"start failure after stop is written",
       S::stopped,
       {},
       S::error,
       K::startFailed,
       "x",
       {},
       true,
       true,
       S::error},
      {"resume after stop is written",
       S::stopped,
       {},
       S::starting,
       K::resume,
       {},
       {},
       true,
       true,
       S::starting},
      {"stop clears a detail",
       S::stopped,
       "sessão tmux não existe mais",
       S::stopped,
       K::stop,
       {},
       {},
       true,
       false,
       S::stopped},
  };
  for (const auto& step : steps) {
    // A session per step, so the event counts and timestamps of one step cannot mix with
    // another's.
    store::Session s = make(step.name);
    // For "plain change" the session already stands at starting with no detail, so this call is
    // itself a repeat. That does no harm, as the counts are taken after it.
    status().transition(s.id, step.from, store::EventKind::start, step.fromDetail, std::nullopt);
    store::Session before = reload(s.id);
    const size_t eventsBefore = events(s.id).size();
    // The checks below tell a write by a timestamp that differs. Without a pause, two writes close
    // together could carry the same time and look like none.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));

    status().transition(s.id, step.to, step.kind, step.detail, step.exitCode);
    store::Session after = reload(s.id);
    EXPECT_EQ(after.status, step.result) << step.name;
    EXPECT_EQ(events(s.id).size(), eventsBefore + (step.writes ? 1 : 0)) << step.name;
    EXPECT_EQ(after.updatedAt != before.updatedAt, step.writes) << step.name;
    EXPECT_EQ(after.statusChangedAt != before.statusChangedAt, step.changesStatus) << step.name;
    // An ignored report leaves the older detail and the older last event in place, so these
    // comparisons hold only for a step that was written.
    if (step.writes) {
      EXPECT_EQ(after.statusDetail, step.detail) << step.name;
      EXPECT_EQ(events(s.id).back().kind, store::rawValue(step.kind)) << step.name;
      // The event keeps the reported status; in the written steps this equals the stored result.
      EXPECT_EQ(events(s.id).back().status, step.to) << step.name;
    }
  }
}

// A report without an exit code leaves the stored code alone, unlike a missing detail, which
// clears the stored one. The resume below therefore keeps both the 2 and the finish time of the
// earlier run.
TEST_F(SessionTransition, ExitCodeAndFinishTimeSurviveARestart) {
  store::Session s = make("tarefa");
  status().transition(s.id, SessionStatus::exited, store::EventKind::exit, std::nullopt, 2);
  store::Session exited = reload(s.id);
  // Has to stop the test here: if both finish times were empty, the last comparison would pass
  // without proving anything.
  ASSERT_TRUE(exited.finishedAt.has_value());
  EXPECT_EQ(exited.exitCode, 2);
  status().transition(s.id, SessionStatus::starting, store::EventKind::resume, std::nullopt, std::nullopt);
  store::Session resumed = reload(s.id);
  EXPECT_EQ(resumed.exitCode, 2);
  EXPECT_EQ(resumed.finishedAt, exited.finishedAt);
}

// The two calls treat an unknown id differently: transition returns quietly, so a late report
// about a session that is gone does no harm, while record throws to its caller.
TEST_F(SessionTransition, UnknownSessionWritesNothingAndDoesNotFail) {
  EXPECT_NO_THROW(status().transition("nao-existe", SessionStatus::working, store::EventKind::hook,
                                      std::nullopt, std::nullopt));
  EXPECT_ANY_THROW(status().record("nao-existe", store::EventKind::message, std::string("oi")));
}

// record appends an event and takes no status, so the event's status stays empty; setNativeId is
// then read back from the row.
TEST_F(SessionTransition, RecordAndNativeId) {
  store::Session s = make("tarefa");
  status().record(s.id, store::EventKind::message, std::string("oi"));
  auto last = events(s.id).back();
  EXPECT_EQ(last.kind, "message");
  EXPECT_FALSE(last.status.has_value());
  EXPECT_EQ(last.detail, "oi");
  status().setNativeId(s.id, "conversa-1");
  EXPECT_EQ(reload(s.id).nativeId, "conversa-1");
}

TEST_F(SessionTransition, ReleasingStatusStartsQueuedDependentsOnce) {
  store::Session parent = make("pai");
  status().transition(parent.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  store::Session a = make("filho a", parent.id);
  store::Session b = make("filho b", parent.id);
  // The children were created while the parent was working. If they were not queued here, the
  // start checked below would prove nothing.
  ASSERT_EQ(a.status, SessionStatus::queued);

  // review releases dependents just as idle and exited do in other cases; the children are started
  // before this call returns.
  status().transition(parent.id, SessionStatus::review, store::EventKind::hook, std::nullopt, std::nullopt);
  for (const auto& child : {a, b}) {
    EXPECT_EQ(reload(child.id).status, SessionStatus::starting);
    EXPECT_TRUE(hasTmuxSession(child.tmuxName));
    EXPECT_EQ(countEvents(child.id, "start"), 1);
  }
  // Another releasing status: nobody is queued any more.
  status().transition(parent.id, SessionStatus::idle, store::EventKind::seen, std::nullopt, std::nullopt);
  for (const auto& child : {a, b}) {
    EXPECT_EQ(countEvents(child.id, "start"), 1);
    EXPECT_EQ(reload(child.id).status, SessionStatus::starting);
  }
}

// Calls startDependents directly, with the parent still working. The children start all the same,
// so that method takes the release as decided and does not look at the parent's status; the
// deciding is left to its callers.
TEST_F(SessionTransition, TwoProducersReleasingAtOnceStartADependentOnce) {
  store::Session parent = make("pai");
  status().transition(parent.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  std::vector<store::Session> children;
  // Several children give the two threads more chances to reach the same one together.
  for (int i = 0; i < 4; ++i) children.push_back(make("filho " + std::to_string(i), parent.id));

  // A second service, so the race is between two producers and not between two calls on one
  // object.
  auto other = makeService();
  std::thread first([&] { status().startDependents(parent.id); });
  std::thread second([&] { other->status().startDependents(parent.id); });
  first.join();
  second.join();
  for (const auto& child : children) {
    store::Session now = reload(child.id);
    EXPECT_EQ(now.status, SessionStatus::starting) << now.statusDetail.value_or("");
    EXPECT_EQ(countEvents(child.id, "start"), 1);
    // The producer that loses the race for a child has to leave it alone. Recording the lost race
    // as a failed start would put an error on a session that is running.
    EXPECT_EQ(countEvents(child.id, "start-failed"), 0);
    EXPECT_TRUE(hasTmuxSession(child.tmuxName));
  }
}

// error ends the parent without releasing anyone, whereas exited does release: the child stays
// queued and gets no tmux session.
TEST_F(SessionTransition, ParentInErrorReleasesNobody) {
  store::Session parent = make("pai");
  status().transition(parent.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  store::Session child = make("filho", parent.id);
  status().transition(parent.id, SessionStatus::error, store::EventKind::exit, std::nullopt, 1);
  EXPECT_EQ(reload(child.id).status, SessionStatus::queued);
  EXPECT_FALSE(hasTmuxSession(child.tmuxName));
}

// Teams that cannot hand over to the first child: that child fails, the second still starts.
class FailingFirstHandoff final : public LaunchContributor {
 public:
  explicit FailingFirstHandoff(std::string failing) : failing_(std::move(failing)) {}
  // Throws for the configured child alone. For the others the empty result means there is no
  // handoff prompt, and their start goes ahead.
  std::optional<std::string> handoffPromptForDependent(SessionService&, const store::Session&,
                                                       const store::Session& child) override {
    if (child.id == failing_) throw foundation::ZuntaError::invalid("sem handoff");
    return std::nullopt;
  }

 private:
  // Id of the session whose handoff is refused.
  std::string failing_;
};

TEST_F(SessionTransition, OneChildsFailureDoesNotStopTheOthers) {
  store::Session parent = make("pai");
  status().transition(parent.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  store::Session a = make("filho a", parent.id);
  store::Session b = make("filho b", parent.id);
  // Done after both children exist, because the contributor needs the id of the first.
  rewire(std::make_shared<FailingFirstHandoff>(a.id));
  // The child's failure must not surface here: the caller is reporting the parent's exit and can
  // do nothing about a child.
  EXPECT_NO_THROW(
      status().transition(parent.id, SessionStatus::exited, store::EventKind::exit, std::nullopt, 0));
  store::Session failed = reload(a.id);
  EXPECT_EQ(failed.status, SessionStatus::error);
  // The text of the thrown error becomes the child's detail, so the user can read why it did not
  // start.
  EXPECT_EQ(failed.statusDetail, "sem handoff");
  EXPECT_EQ(events(a.id).back().kind, "start-failed");
  EXPECT_EQ(reload(b.id).status, SessionStatus::starting);
  EXPECT_TRUE(hasTmuxSession(b.tmuxName));
}

TEST_F(SessionTransition, SetDependencyRefusesCyclesAndStartsWhenFree) {
  store::Session a = make("a");
  store::Session b = make("b");
  status().transition(b.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  // b now waits on a, which sets up the cycle tried next. b is working and not queued, so the new
  // parent does not change its status.
  status().setDependency(b.id, a.id);
  // The first pair would close a loop through b (a on b, b on a); the second is a session
  // depending on itself. Both are refused with the same message.
  for (const auto& [id, parent] :
       std::vector<std::pair<std::string, std::string>>{{a.id, b.id}, {a.id, a.id}}) {
    try {
      status().setDependency(id, parent);
      ADD_FAILURE();
    } catch (const foundation::ZuntaError& e) {
      EXPECT_EQ(std::string(e.what()), "Isso criaria uma dependência circular");
    }
  }
  // A refused dependency leaves the row as it was.
  EXPECT_EQ(reload(a.id).dependsOn, std::nullopt);

  // A parent that does not exist cannot be stored.
  EXPECT_THROW(status().setDependency(a.id, std::string("sumiu")), foundation::ZuntaError);
  // A queued session whose parent is finished, or that loses its parent, starts at once.
  store::Session c = make("c");
  // idle counts as finished for a dependent, so c is a free parent by the time a is attached to
  // it.
  status().transition(c.id, SessionStatus::idle, store::EventKind::hook, std::nullopt, std::nullopt);
  // Queued by a report and not by a parent, so that the setDependency call which follows is what
  // starts it.
  status().transition(a.id, SessionStatus::queued, store::EventKind::queued, std::nullopt, std::nullopt);
  status().setDependency(a.id, c.id);
  EXPECT_EQ(reload(a.id).status, SessionStatus::starting);
  EXPECT_TRUE(hasTmuxSession(reload(a.id).tmuxName));
  store::Session d = make("d");
  status().transition(d.id, SessionStatus::queued, store::EventKind::queued, std::nullopt, std::nullopt);
  status().setDependency(d.id, b.id);
  EXPECT_EQ(reload(d.id).status, SessionStatus::queued) << "b is still working";
  // With no parent left there is nothing to wait for, so removing the dependency starts d although
  // b is still working.
  status().setDependency(d.id, std::nullopt);
  EXPECT_EQ(reload(d.id).status, SessionStatus::starting);
  // One that is not queued keeps its status.
  status().setDependency(b.id, std::nullopt);
  EXPECT_EQ(reload(b.id).status, SessionStatus::working);
}

TEST_F(SessionTransition, MarkSeenMovesReviewToIdle) {
  store::Session s = make("tarefa");
  status().transition(s.id, SessionStatus::review, store::EventKind::hook, std::nullopt, std::nullopt);
  status().markSeen(s.id);
  store::Session seen = reload(s.id);
  EXPECT_EQ(seen.status, SessionStatus::idle);
  EXPECT_TRUE(seen.seenAt.has_value());
  EXPECT_EQ(events(s.id).back().kind, "seen");
  // The session is idle by now, so a second look changes nothing and the count of "seen" events
  // stays at one.
  status().markSeen(s.id);
  EXPECT_EQ(countEvents(s.id, "seen"), 1);
}

}  // namespace
}  // namespace zunta::session::testing

namespace zunta::session::testing {
namespace {

// What the observers of a service are told, in order.
class RecordingObserver final : public SessionObserver {
 public:
  // Holds either "changed" or "previous>new kind", as in "working>waiting hook", in order of
  // arrival.
  std::vector<std::string> seen;
  void changed() override { seen.push_back("changed"); }
  void statusChanged(SessionService&, const StatusChange& change) override {
    seen.push_back(std::string(store::rawValue(change.previous)) + ">" +
                   std::string(store::rawValue(change.status())) + " " +
                   std::string(store::rawValue(change.kind)));
  }
};

TEST_F(SessionTransition, ObserversHearEveryTransitionAndTheChangesOfStatus) {
  auto recorder = std::make_shared<RecordingObserver>();
  rewire(nullptr, {recorder});
  store::Session s = make("tarefa");
  store::Session loner = make("sozinho");
  // Drops what creating the two sessions reported, so that the expected list begins with the first
  // transition.
  recorder->seen.clear();

  using K = store::EventKind;
  status().transition(s.id, SessionStatus::working, K::hook, std::nullopt, std::nullopt);
  status().transition(s.id, SessionStatus::working, K::hook, std::nullopt,
                      std::nullopt);  // a repeat
  status().transition(s.id, SessionStatus::waiting, K::hook, std::string("Permitir?"), std::nullopt);
  status().transition(s.id, SessionStatus::stopped, K::stop, std::nullopt, std::nullopt);
  status().transition(s.id, SessionStatus::exited, K::exit, std::nullopt,
                      0);  // ignored after a stop
  status().transition(loner.id, SessionStatus::idle, K::watch, std::nullopt, std::nullopt);
  // The repeat and the exit ignored after the stop each give "changed" alone. The four reports
  // that move the status give "changed" first and then the status line, which makes 2 + 1 + 2 + 2
  // + 1 + 2 = 10 entries.
  EXPECT_EQ(recorder->seen,
            (std::vector<std::string>{"changed", "starting>working hook", "changed", "changed",
                                      "working>waiting hook", "changed", "waiting>stopped stop", "changed",
                                      "changed", "starting>idle watch"}));
}

}  // namespace
}  // namespace zunta::session::testing
