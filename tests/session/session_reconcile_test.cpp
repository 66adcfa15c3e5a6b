#include <gtest/gtest.h>

#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"

namespace zunta::session::testing {
namespace {

using store::SessionStatus;

class SessionReconcile : public SessionFixture {
 protected:
  store::Session make(const std::string& task, bool startNow) {
    if (!folderProject) folderProject = project(makeFolder("projeto"));
    auto r = request(*folderProject, task);
    r.useWorktree = false;
    r.startNow = startNow;
    return lifecycle().create(r);
  }
  std::optional<store::Project> folderProject;
};

TEST_F(SessionReconcile, LiveSessionsWithoutTmuxBecomeStopped) {
  store::Session running = make("rodando", true);
  store::Session vanished = make("sumiu", true);
  status().transition(running.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  status().transition(vanished.id, SessionStatus::waiting, store::EventKind::hook, std::string("Permitir?"),
                      std::nullopt);
  tmuxRun({"kill-session", "-t", "=" + vanished.tmuxName});

  store::Session queued = make("na fila", false);
  status().transition(queued.id, SessionStatus::queued, store::EventKind::queued, std::nullopt, std::nullopt);
  store::Session exited = make("encerrada", false);
  status().transition(exited.id, SessionStatus::exited, store::EventKind::exit, std::nullopt, 0);
  store::Session failed = make("falhou", false);
  status().transition(failed.id, SessionStatus::error, store::EventKind::exit, std::nullopt, 1);

  status().reconcile();
  EXPECT_EQ(reload(running.id).status, SessionStatus::working);
  store::Session stopped = reload(vanished.id);
  EXPECT_EQ(stopped.status, SessionStatus::stopped);
  EXPECT_EQ(stopped.statusDetail, "sessão tmux não existe mais");
  EXPECT_EQ(events(vanished.id).back().kind, "reconcile");
  EXPECT_EQ(reload(queued.id).status, SessionStatus::queued);
  EXPECT_EQ(reload(exited.id).status, SessionStatus::exited);
  EXPECT_EQ(reload(failed.id).status, SessionStatus::error);
}

// What a listing does while tmux answers sees the sessions as they were; the answer counts the
// sessions stopped, so that the listing knows when to read them again.
TEST_F(SessionReconcile, WorkDoneMeanwhileComesBeforeAnyStop) {
  store::Session running = make("rodando", true);
  store::Session vanished = make("sumiu", true);
  for (const auto& id : {running.id, vanished.id})
    status().transition(id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  tmuxRun({"kill-session", "-t", "=" + vanished.tmuxName});
  std::optional<SessionStatus> seen;
  auto first = status().reconcile([&] { seen = reload(vanished.id).status; });
  EXPECT_EQ(seen, SessionStatus::working);
  EXPECT_EQ(first.stopped, 1);
  EXPECT_EQ(first.unanswered, std::nullopt);
  EXPECT_EQ(reload(vanished.id).status, SessionStatus::stopped);

  int ran = 0;
  auto second = status().reconcile([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(second.stopped, 0);
  EXPECT_EQ(reload(running.id).status, SessionStatus::working);
}

TEST_F(SessionReconcile, AYoungStartIsLeftAlone) {
  // Stored as starting but not started: its tmux session does not exist (yet).
  store::Session starting = make("iniciando", false);
  status().reconcile();
  EXPECT_EQ(reload(starting.id).status, SessionStatus::starting);
  status().reconcile(std::chrono::seconds(0));
  EXPECT_EQ(reload(starting.id).status, SessionStatus::stopped);
}

TEST_F(SessionReconcile, NoServerRunningStopsEveryLiveSession) {
  store::Session a = make("a", true);
  store::Session b = make("b", true);
  status().transition(a.id, SessionStatus::idle, store::EventKind::hook, std::nullopt, std::nullopt);
  status().transition(b.id, SessionStatus::review, store::EventKind::hook, std::nullopt, std::nullopt);
  tmuxRun({"kill-server"});
  auto why = status().reconcile();
  EXPECT_EQ(why, std::nullopt);
  EXPECT_EQ(reload(a.id).status, SessionStatus::stopped);
  EXPECT_EQ(reload(b.id).status, SessionStatus::stopped);
}

TEST_F(SessionReconcile, StoppingAParentReleasesItsDependents) {
  store::Session parent = make("pai", true);
  status().transition(parent.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  auto r = request(*folderProject, "filho");
  r.useWorktree = false;
  r.dependsOn = parent.id;
  store::Session child = lifecycle().create(r);
  ASSERT_EQ(child.status, SessionStatus::queued);
  tmuxRun({"kill-session", "-t", "=" + parent.tmuxName});
  status().reconcile();
  EXPECT_EQ(reload(parent.id).status, SessionStatus::stopped);
  EXPECT_EQ(reload(child.id).status, SessionStatus::starting);
  EXPECT_TRUE(hasTmuxSession(child.tmuxName));
}

}  // namespace
}  // namespace zunta::session::testing
