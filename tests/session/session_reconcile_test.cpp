/*
 * Checks how reconcile brings stored statuses in line with the tmux sessions that really exist.
 * The tests set up a disagreement, by killing tmux sessions behind the service's back or by
 * writing a status by hand, then reconcile and read the rows again. A live status without its tmux
 * session becomes stopped, unless the start is young or the server cannot be seen from here. A
 * stop that an earlier reconciliation wrote is undone when the tmux session turns up. The changes
 * leave events of kind reconcile, which also tell such a stop from one the user asked for.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session::testing {
namespace {

using store::SessionStatus;

class SessionReconcile : public SessionFixture {
 protected:
  // With startNow false the row is stored as starting but no tmux session is opened, which is how
  // the tests get rows that tmux knows nothing about.
  store::Session make(const std::string& task, bool startNow) {
    // Made on first use and shared by the sessions of one test. A test that builds its own request
    // from folderProject must call make first.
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
  // Only this one tmux session goes; the server stays up for the other, so reconcile gets a real
  // list with one name absent.
  tmuxRun({"kill-session", "-t", "=" + vanished.tmuxName});

  store::Session queued = make("na fila", false);
  // From here on come three rows that never had a tmux session. Queued, exited and error are not
  // live statuses, so its absence must not stop them.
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
  // The stop is the newest event and carries its own kind, not the hook kind of the status before
  // it.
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
  // The callback reads the row from inside the call: it still says working there, and says stopped
  // once reconcile has returned. Writing the stop first would make seen come out as stopped.
  auto first = status().reconcile([&] { seen = reload(vanished.id).status; });
  EXPECT_EQ(seen, SessionStatus::working);
  EXPECT_EQ(first.stopped, 1);
  EXPECT_EQ(first.unanswered, std::nullopt);
  EXPECT_EQ(reload(vanished.id).status, SessionStatus::stopped);

  // With nothing left to stop, the callback must still run, and just once: the listing's work
  // hangs on it.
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
  // An age limit of zero makes even a start of this moment old enough, so the row that was just
  // spared is now stopped.
  status().reconcile(std::chrono::seconds(0));
  EXPECT_EQ(reload(starting.id).status, SessionStatus::stopped);
}

TEST_F(SessionReconcile, NoServerRunningStopsEveryLiveSession) {
  store::Session a = make("a", true);
  store::Session b = make("b", true);
  status().transition(a.id, SessionStatus::idle, store::EventKind::hook, std::nullopt, std::nullopt);
  status().transition(b.id, SessionStatus::review, store::EventKind::hook, std::nullopt, std::nullopt);
  tmuxRun({"kill-server"});
  // This form returns only the reason tmux gave no answer. A server that is not running counts as
  // an answer, namely that no session exists, so there is no reason to report.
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
  // The parent is live, so create stores the child as queued and opens no tmux session for it.
  r.dependsOn = parent.id;
  store::Session child = lifecycle().create(r);
  ASSERT_EQ(child.status, SessionStatus::queued);
  tmuxRun({"kill-session", "-t", "=" + parent.tmuxName});
  // One call does both steps: the parent's stop releases the child, and the release starts it, so
  // its tmux session must exist by the time reconcile returns.
  status().reconcile();
  EXPECT_EQ(reload(parent.id).status, SessionStatus::stopped);
  EXPECT_EQ(reload(child.id).status, SessionStatus::starting);
  EXPECT_TRUE(hasTmuxSession(child.tmuxName));
}

// Where the process looking has another TMUX_TMPDIR (an IDE's terminal, cron, a service unit), the
// sessions live on: their server is asked at the socket their start recorded.
TEST_F(SessionReconcile, AnotherTmuxTmpdirLeavesLiveSessionsLive) {
  store::Session a = make("a", true);
  store::Session b = make("b", true);
  status().transition(a.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);
  status().transition(b.id, SessionStatus::waiting, store::EventKind::hook, std::string("Permitir?"),
                      std::nullopt);
  // The rest of the test depends on this: without a recorded socket, reconcile could only look
  // where TMUX_TMPDIR points.
  ASSERT_TRUE(reload(a.id).tmuxSocket);
  zunta::testing::TempFolder other;
  // Three ways for a search under TMUX_TMPDIR to come up with nothing: an empty folder, a folder
  // that does not exist, and one that holds something other than tmux's own directory.
  std::filesystem::create_directories(other / "vazia");
  std::filesystem::create_directories(other / "sem-tmux-uid" / "outra-coisa");
  for (const std::string folder : {"vazia", "nao-existe", "sem-tmux-uid"}) {
    zunta::testing::ScopedEnv elsewhere("TMUX_TMPDIR", (other / folder).string());
    // The age limit is zero, so no session can be spared for being young; only the recorded socket
    // keeps them live.
    auto done = status().reconcile(nullptr, {}, std::chrono::seconds(0));
    EXPECT_EQ(done.stopped, 0) << folder;
    EXPECT_EQ(done.unanswered, std::nullopt) << folder;
    EXPECT_TRUE(done.unseen.empty()) << folder;
    EXPECT_EQ(reload(a.id).status, SessionStatus::working) << folder;
    EXPECT_EQ(reload(b.id).status, SessionStatus::waiting) << folder;
    EXPECT_EQ(reload(b.id).statusDetail, "Permitir?") << folder;
  }
  // Catches a session that was stopped and then brought back: its status would look right, but the
  // events would remain.
  EXPECT_EQ(countEvents(a.id, "reconcile") + countEvents(b.id, "reconcile"), 0);
}

// A killed server stops its sessions whatever TMUX_TMPDIR the process looking has; so does a socket
// that is gone with a boot since. A socket gone on this boot is out of this process's sight (another
// /tmp): its sessions are left, and the answer names it.
TEST_F(SessionReconcile, AGoneServerStopsItsSessionsFromAnywhere) {
  // One way for a server to vanish, with what reconcile must make of it. The name labels failures
  // and is also the session's task.
  struct Case {
    std::string name;
    bool removeSocket;
    std::optional<std::string> boot;  // as recorded; absent: this boot's
    bool stops;
  };
  // Traced: a dead server whose socket folder is left alone stops its session. With the folder
  // removed, the recorded boot decides: another boot means the server cannot have survived, so the
  // session stops; the same boot proves nothing, so it stays idle.
  for (const auto& c : std::vector<Case>{{"servidor morto", false, std::nullopt, true},
                                         {"reinício", true, std::string("boot-anterior"), true},
                                         {"outro /tmp", true, std::nullopt, false}}) {
    store::Session s = make(c.name, true);
    status().transition(s.id, SessionStatus::idle, store::EventKind::hook, std::nullopt, std::nullopt);
    const std::string socket = *reload(s.id).tmuxSocket;
    // Rewrites the recorded boot and keeps the socket, as if the session had been started before
    // the machine was restarted.
    if (c.boot) store().write([&](store::WriteTransaction& tx) { tx.setTmuxSocket(s.id, socket, c.boot); });
    tmuxRun({"kill-server"});
    // The server may take a moment to close its socket after kill-server returns; going on too
    // early could find it still answering.
    ASSERT_TRUE(eventually([&] { return !foundation::Tmux::listens(socket); })) << c.name;
    // Removes the whole directory around the socket, as it would look from a process with a
    // different /tmp.
    if (c.removeSocket) std::filesystem::remove_all(std::filesystem::path(socket).parent_path());
    zunta::testing::TempFolder other;
    // Lasts for this round only, so the next round's make starts its session under the fixture's
    // own TMUX_TMPDIR again.
    zunta::testing::ScopedEnv elsewhere("TMUX_TMPDIR", other.path().string());
    auto done = status().reconcile(nullptr, {}, std::chrono::seconds(0));
    EXPECT_EQ(reload(s.id).status, c.stops ? SessionStatus::stopped : SessionStatus::idle) << c.name;
    // A socket is listed as unseen only when its session was left alone for that reason; a session
    // that was stopped needs no such note.
    EXPECT_EQ(done.unseen, c.stops ? std::vector<std::string>{} : std::vector<std::string>{socket}) << c.name;
    // Ends the session that was left idle, so that a case added after it would not find this
    // socket among its unseen ones.
    if (!c.stops)
      status().transition(s.id, SessionStatus::stopped, store::EventKind::stop, std::nullopt, std::nullopt);
  }
}

// A session stopped by a reconciliation that could not see its server comes back once its tmux
// session is found, with the status it had; so does one stored before sockets were recorded, found
// on this process's server, which then records it.
TEST_F(SessionReconcile, AWronglyStoppedSessionComesBackWhenItsTmuxSessionIsFound) {
  store::Session waiting = make("esperando", true);
  store::Session old = make("antiga", true);
  status().transition(waiting.id, SessionStatus::waiting, store::EventKind::hook, std::string("Permitir?"),
                      std::nullopt);
  status().transition(old.id, SessionStatus::working, store::EventKind::watch, std::nullopt, std::nullopt);
  // Clears both socket columns with plain SQL to get a row from before sockets were recorded.
  store().write([&](store::WriteTransaction& tx) {
    tx.execute(R"(UPDATE "session" SET "tmuxSocket" = NULL, "tmuxSocketBoot" = NULL WHERE "id" = ?)",
               {old.id});
  });
  // Writes by hand the same stop that reconcile writes, with the same kind and detail, while both
  // tmux sessions are still running.
  for (const auto& id : {waiting.id, old.id})
    status().transition(id, SessionStatus::stopped, store::EventKind::reconcile,
                        std::string("sessão tmux não existe mais"), std::nullopt);

  auto done = status().reconcile(nullptr, {});
  EXPECT_EQ(done.mended, 2);
  EXPECT_EQ(reload(waiting.id).status, SessionStatus::waiting);
  // The question comes back along with the status; a waiting session without it would not say what
  // it waits for.
  EXPECT_EQ(reload(waiting.id).statusDetail, "Permitir?");
  EXPECT_EQ(reload(old.id).status, SessionStatus::working);
  // Both sessions run on one server, so the socket filled in for the old row must equal the one
  // the other row kept.
  EXPECT_EQ(reload(old.id).tmuxSocket, reload(waiting.id).tmuxSocket);
  EXPECT_EQ(events(old.id).back().kind, "reconcile");
  EXPECT_EQ(events(old.id).back().status, SessionStatus::working);
  // Reports of its agent are taken again.
  status().transition(old.id, SessionStatus::idle, store::EventKind::hook, std::nullopt, std::nullopt);
  EXPECT_EQ(reload(old.id).status, SessionStatus::idle);
  // Only sessions brought back count as mended, so a second pass over live ones gives zero.
  EXPECT_EQ(status().reconcile(nullptr, {}).mended, 0);

  // Stopped by the user since: it stays stopped, and so does one whose tmux session is gone.
  status().transition(old.id, SessionStatus::stopped, store::EventKind::stop, std::nullopt, std::nullopt);
  // The two rows now fail for opposite reasons: the old one still has its tmux session but its
  // last stop came from the user, while this one has a reconcile stop but loses its tmux session
  // below.
  status().transition(waiting.id, SessionStatus::stopped, store::EventKind::reconcile,
                      std::string("sessão tmux não existe mais"), std::nullopt);
  tmuxRun({"kill-session", "-t", "=" + waiting.tmuxName});
  EXPECT_EQ(status().reconcile(nullptr, {}).mended, 0);
  EXPECT_EQ(reload(old.id).status, SessionStatus::stopped);
  EXPECT_EQ(reload(waiting.id).status, SessionStatus::stopped);
}

// The same through a resume: the session runs on, nothing is started again.
TEST_F(SessionReconcile, ResumeOfAWronglyStoppedSessionBringsItBack) {
  store::Session s = make("retomar", true);
  status().transition(s.id, SessionStatus::working, store::EventKind::watch, std::nullopt, std::nullopt);
  // The process id of the pane identifies the running program, so a restart would show as another
  // number. The colon after the exact name makes it a target for the session's current pane.
  const std::string pid = tmuxRun({"display-message", "-p", "-t", "=" + s.tmuxName + ":", "#{pane_pid}"});
  status().transition(s.id, SessionStatus::stopped, store::EventKind::reconcile,
                      std::string("sessão tmux não existe mais"), std::nullopt);
  zunta::testing::TempFolder other;
  // Under this setting a search by TMUX_TMPDIR finds no server, so resume has to use the recorded
  // socket.
  zunta::testing::ScopedEnv elsewhere("TMUX_TMPDIR", other.path().string());
  EXPECT_EQ(lifecycle().resume(s.id).status, SessionStatus::working);
  EXPECT_EQ(countEvents(s.id, "resume"), 0);
  // tmuxRun finds its server through TMUX_TMPDIR, so the fixture's value has to be in force again
  // for this last look.
  zunta::testing::ScopedEnv back("TMUX_TMPDIR", (root / "tmux").string());
  EXPECT_EQ(tmuxRun({"display-message", "-p", "-t", "=" + s.tmuxName + ":", "#{pane_pid}"}), pid);
}

}  // namespace
}  // namespace zunta::session::testing
