#include <gtest/gtest.h>

#include "session/session_fixture.h"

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
    return service->lifecycle().create(r);
  }
  std::optional<store::Project> folderProject;
};

TEST_F(SessionReconcile, LiveSessionsWithoutTmuxBecomeStopped) {
  store::Session running = make("rodando", true);
  store::Session vanished = make("sumiu", true);
  service->status().transition(running.id, SessionStatus::working, store::EventKind::hook, std::nullopt,
                               std::nullopt);
  service->status().transition(vanished.id, SessionStatus::waiting, store::EventKind::hook,
                               std::string("Permitir?"), std::nullopt);
  tmuxRun({"kill-session", "-t", "=" + vanished.tmuxName});

  store::Session queued = make("na fila", false);
  service->status().transition(queued.id, SessionStatus::queued, store::EventKind::queued, std::nullopt,
                               std::nullopt);
  store::Session exited = make("encerrada", false);
  service->status().transition(exited.id, SessionStatus::exited, store::EventKind::exit, std::nullopt, 0);
  store::Session failed = make("falhou", false);
  service->status().transition(failed.id, SessionStatus::error, store::EventKind::exit, std::nullopt, 1);

  service->status().reconcile();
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
    service->status().transition(id, SessionStatus::working, store::EventKind::hook, std::nullopt,
                                 std::nullopt);
  tmuxRun({"kill-session", "-t", "=" + vanished.tmuxName});
  std::optional<SessionStatus> seen;
  auto first = service->status().reconcile([&] { seen = reload(vanished.id).status; });
  EXPECT_EQ(seen, SessionStatus::working);
  EXPECT_EQ(first.stopped, 1);
  EXPECT_EQ(first.unanswered, std::nullopt);
  EXPECT_EQ(reload(vanished.id).status, SessionStatus::stopped);

  int ran = 0;
  auto second = service->status().reconcile([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(second.stopped, 0);
  EXPECT_EQ(reload(running.id).status, SessionStatus::working);
}

TEST_F(SessionReconcile, AYoungStartIsLeftAlone) {
  // Stored as starting but not started: its tmux session does not exist (yet).
  store::Session starting = make("iniciando", false);
  service->status().reconcile();
  EXPECT_EQ(reload(starting.id).status, SessionStatus::starting);
  service->status().reconcile(std::chrono::seconds(0));
  EXPECT_EQ(reload(starting.id).status, SessionStatus::stopped);
}

TEST_F(SessionReconcile, NoServerRunningStopsEveryLiveSession) {
  store::Session a = make("a", true);
  store::Session b = make("b", true);
  service->status().transition(a.id, SessionStatus::idle, store::EventKind::hook, std::nullopt, std::nullopt);
  service->status().transition(b.id, SessionStatus::review, store::EventKind::hook, std::nullopt,
                               std::nullopt);
  tmuxRun({"kill-server"});
  auto why = service->status().reconcile();
  EXPECT_EQ(why, std::nullopt);
  EXPECT_EQ(reload(a.id).status, SessionStatus::stopped);
  EXPECT_EQ(reload(b.id).status, SessionStatus::stopped);
}

TEST_F(SessionReconcile, StoppingAParentReleasesItsDependents) {
  store::Session parent = make("pai", true);
  service->status().transition(parent.id, SessionStatus::working, store::EventKind::hook, std::nullopt,
                               std::nullopt);
  auto r = request(*folderProject, "filho");
  r.useWorktree = false;
  r.dependsOn = parent.id;
  store::Session child = service->lifecycle().create(r);
  ASSERT_EQ(child.status, SessionStatus::queued);
  tmuxRun({"kill-session", "-t", "=" + parent.tmuxName});
  service->status().reconcile();
  EXPECT_EQ(reload(parent.id).status, SessionStatus::stopped);
  EXPECT_EQ(reload(child.id).status, SessionStatus::starting);
  EXPECT_TRUE(hasTmuxSession(child.tmuxName));
}

}  // namespace
}  // namespace zunta::session::testing
