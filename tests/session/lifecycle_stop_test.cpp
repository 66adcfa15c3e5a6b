/*
 * Covers stopping a session, typing messages into its pane and the small edits of its row: seen,
 * rename, pin and hide. The tests act through the lifecycle and the status machine, then read back
 * the row, the event history, the tmux sessions and the bytes the recorder received. Much of the
 * checking is about what must not happen: a late exit, a repeated stop or a refused message leaves
 * no event. Before a message is sent the tests wait for paneReady, because the recorder has to be
 * reading its terminal.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/text.h"
#include "session/lifecycle_fixture.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/session_record.h"

namespace zunta::session::testing {
namespace {

using store::SessionStatus;

class LifecycleStop : public LifecycleFixture {};

// Follows a stop through what may come after it. The worktree stays, so the session can be
// resumed, and neither a late report nor a second stop may alter the row or the history.
TEST_F(LifecycleStop, KeepsTheWorktreeKillsTmuxAndIgnoresALateExit) {
  store::Session s = worktreeSession("corrigir o login");
  ASSERT_TRUE(s.usesWorktree);
  ASSERT_TRUE(paneReady(s.id));

  store::Session stopped = lifecycle().stop(s.shortId());
  EXPECT_EQ(stopped.status, SessionStatus::stopped);
  EXPECT_TRUE(stopped.finishedAt.has_value());
  EXPECT_FALSE(hasTmuxSession(s.tmuxName));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(s.worktreePath) / "README.md"));
  ASSERT_FALSE(events(s.id).empty());
  EXPECT_EQ(events(s.id).back().kind, "stop");
  EXPECT_EQ(events(s.id).back().status, SessionStatus::stopped);

  // The supervisor reports the agent's end after the kill: the stop stands.
  status().transition(s.id, SessionStatus::exited, store::EventKind::exit, std::nullopt, 0);
  EXPECT_EQ(reload(s.id).status, SessionStatus::stopped);
  EXPECT_EQ(countEvents(s.id, "exit"), 0);

  // A second stop changes nothing and writes nothing.
  const auto before = events(s.id).size();
  EXPECT_EQ(lifecycle().stop(s.id).status, SessionStatus::stopped);
  EXPECT_EQ(events(s.id).size(), before);
}

TEST_F(LifecycleStop, AfterAReconciliationTheStopIsRecordedAndTheDetailCleared) {
  store::Session s = folderSession("tarefa");
  // Only the row is changed here; the tmux session is still running. The stop that follows must
  // therefore act although the status is already stopped, unlike the repeated stop in the test
  // before, which writes nothing.
  status().transition(s.id, SessionStatus::stopped, store::EventKind::reconcile,
                      std::string("sessão tmux não existe mais"), std::nullopt);
  store::Session stopped = lifecycle().stop(s.id);
  EXPECT_EQ(stopped.statusDetail, std::nullopt);
  EXPECT_EQ(events(s.id).back().kind, "stop");
  EXPECT_FALSE(hasTmuxSession(s.tmuxName)) << "a tmux session still there is killed";
}

TEST_F(LifecycleStop, AGoneTmuxSessionIsNoError) {
  store::Session s = folderSession("tarefa");
  // The "=" makes tmux match the exact name; without it a name that merely begins the same way
  // could be taken.
  tmuxRun({"kill-session", "-t", "=" + s.tmuxName});
  EXPECT_EQ(lifecycle().stop(s.id).status, SessionStatus::stopped);
}

TEST_F(LifecycleStop, StartsTheSessionsWaitingForIt) {
  store::Session parent = folderSession("primeiro");
  auto r = request(*folderProject, "depois");
  r.useWorktree = false;
  r.dependsOn = parent.id;
  store::Session child = lifecycle().create(r);
  ASSERT_EQ(child.status, SessionStatus::queued);

  // A stop counts as the end of the parent for sessions that depend on it, so the queued child
  // gets its tmux session without a call of its own.
  lifecycle().stop(parent.id);
  EXPECT_EQ(reload(child.id).status, SessionStatus::starting);
  EXPECT_TRUE(hasTmuxSession(child.tmuxName));
}

TEST_F(LifecycleStop, UnknownEmptyAndAmbiguousReferences) {
  folderSession("um");
  EXPECT_EQ(failure([&] { lifecycle().stop("nada"); }).message(), "Não encontrado: sessão nada");
  // An empty text is the beginning of any id. A lookup by prefix would find the single session
  // here and stop it, so the empty reference has to be turned away first.
  EXPECT_EQ(failure([&] { lifecycle().stop(""); }).kind(), foundation::ZuntaError::Kind::notFound)
      << "an empty reference never means the only session";
  EXPECT_EQ(failure([&] { lifecycle().message("", "x", true); }).kind(),
            foundation::ZuntaError::Kind::notFound);
}

class LifecycleMessage : public LifecycleFixture {};

TEST_F(LifecycleMessage, TextsArriveExactly) {
  store::Session s = folderSession("tarefa");
  ASSERT_TRUE(paneReady(s.id));
  const std::string large(64 * 1024, 'x');
  // In raw mode Enter arrives as "\r", and a pasted line feed as "\r" too.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"- revisar os testes", "- revisar os testes\r"},
      {"-h", "-h\r"},
      {"fim;", "fim;\r"},
      {"aspas \"duplas\" e 'simples' $HOME `x`", "aspas \"duplas\" e 'simples' $HOME `x`\r"},
      {"linha 1\nlinha 2", "linha 1\rlinha 2\r"},
      {large, large + "\r"},
  };
  // The recorder keeps adding to one file, so the expected text grows as well. After two cases it
  // is "- revisar os testes\r-h\r".
  std::string expected;
  for (const auto& [text, arrives] : cases) {
    lifecycle().message(s.id, text, true);
    expected += arrives;
    // Waits for at least the expected length, so that extra bytes show up as a difference in the
    // comparison below and not as a timeout.
    ASSERT_TRUE(eventually([&] { return typed(s.id).size() >= expected.size(); })) << text.substr(0, 40);
    EXPECT_EQ(typed(s.id), expected) << text.substr(0, 40);
  }
  EXPECT_EQ(countEvents(s.id, "message"), static_cast<int>(cases.size()));
  EXPECT_EQ(events(s.id).back().status, std::nullopt);
  // The last message has 65536 characters, but its event keeps only the first 200.
  EXPECT_EQ(events(s.id).back().detail, std::string(200, 'x'));
}

TEST_F(LifecycleMessage, WithoutEnterAndTheEventKeepsTheFirst200Characters) {
  store::Session s = folderSession("tarefa");
  ASSERT_TRUE(paneReady(s.id));
  std::string text;
  // Each "é" takes two bytes in UTF-8, so the text has 300 characters in 600 bytes. A cut at 200
  // bytes would keep only 100 characters; the event has to keep 200.
  for (int i = 0; i < 300; ++i) text += "é";
  lifecycle().message(s.name, text, false);
  ASSERT_TRUE(eventually([&] { return typed(s.id) == text; })) << typed(s.id).size();
  // The text has arrived in full by now. An Enter that should not come cannot be waited for, so
  // the pause gives it time to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(typed(s.id), text) << "no Enter";
  auto detail = events(s.id).back().detail;
  ASSERT_TRUE(detail);
  EXPECT_EQ(foundation::graphemeCount(*detail), 200u);
  // Finding the detail at position 0 shows that it is the unchanged beginning of the text, with no
  // mark added where it was cut.
  EXPECT_EQ(text.rfind(*detail, 0), 0u);
}

TEST_F(LifecycleMessage, ASessionThatIsNotRunningGetsNothing) {
  store::Session s = folderSession("tarefa");
  lifecycle().stop(s.id);
  const auto before = events(s.id).size();
  auto error = failure([&] { lifecycle().message(s.id, "oi", true); });
  EXPECT_EQ(error.kind(), foundation::ZuntaError::Kind::invalid);
  EXPECT_EQ(error.message(), "A sessão " + s.name + " não está rodando");
  // The refused message must not appear in the history as if it had been delivered.
  EXPECT_EQ(events(s.id).size(), before);
}

class LifecycleEdits : public LifecycleFixture {};

// Both sessions get a seenAt time, but only the one in review changes status and gets a "seen"
// event; a working session must not be turned idle by a mere look at it.
TEST_F(LifecycleEdits, SeenTurnsReviewIntoIdleOnly) {
  store::Session review = folderSession("revisar");
  store::Session working = folderSession("trabalhando");
  status().transition(review.id, SessionStatus::review, store::EventKind::hook, std::nullopt, std::nullopt);
  status().transition(working.id, SessionStatus::working, store::EventKind::hook, std::nullopt, std::nullopt);

  status().markSeen(review.id);
  status().markSeen(working.id);
  EXPECT_EQ(reload(review.id).status, SessionStatus::idle);
  EXPECT_EQ(events(review.id).back().kind, "seen");
  EXPECT_TRUE(reload(review.id).seenAt.has_value());
  EXPECT_EQ(reload(working.id).status, SessionStatus::working);
  EXPECT_EQ(countEvents(working.id, "seen"), 0);
  EXPECT_TRUE(reload(working.id).seenAt.has_value());
  // An unknown id is passed over in silence here, while rename and setPinned throw for one.
  EXPECT_NO_THROW(status().markSeen("sem-linha"));
}

TEST_F(LifecycleEdits, RenamePinAndHide) {
  store::Session s = folderSession("tarefa");
  lifecycle().rename(s.id, "  Novo nome \n");
  EXPECT_EQ(reload(s.id).name, "Novo nome");
  EXPECT_TRUE(reload(s.id).customName);

  // A name is stored without the white space around it, so these texts would leave nothing. The
  // check after the loop shows that the earlier name survives the refusals.
  for (const std::string blank : {"", "   ", " \n\t "}) {
    auto error = failure([&] { lifecycle().rename(s.id, blank); });
    EXPECT_EQ(error.message(), "O nome não pode ficar vazio");
  }
  EXPECT_EQ(reload(s.id).name, "Novo nome");

  lifecycle().setPinned(s.id, true);
  lifecycle().setHidden(s.id, true);
  EXPECT_TRUE(reload(s.id).pinned);
  EXPECT_TRUE(reload(s.id).hidden);
  lifecycle().setHidden(s.id, false);
  EXPECT_FALSE(reload(s.id).hidden);

  EXPECT_EQ(failure([&] { lifecycle().rename("nada", "x"); }).message(), "Não encontrado: sessão nada");
  EXPECT_EQ(failure([&] { lifecycle().setPinned("nada", true); }).message(), "Não encontrado: sessão nada");
}

}  // namespace
}  // namespace zunta::session::testing
