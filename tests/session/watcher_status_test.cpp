/*
 * Runs the watcher beside shell scripts that print like agents, and checks the statuses it records
 * in the output, silence and hooks modes. A typical test makes a session, starts a pane held at
 * its "go" file, starts the watcher and only then lets the script run. It waits for a status, then
 * compares the recorded transitions, so a wrong step on the way shows too. Answers go as keys into
 * the same pane, whose script then clears its question. The WatcherText tests at the end need no
 * session: they check the static text functions on fixed lines and run the pipe command in a real
 * shell.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

#include "foundation/shell.h"
#include "session/status_machine.h"
#include "session/watcher_fixture.h"
#include "store/session_record.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using config::StatusMode;
using std::string;

class WatcherStatus : public testing::WatcherFixture {};

// A spinner redrawn in place with an elapsed time, like an agent thinking.
const string kSpinner =
    "i=0\n"
    "while [ $i -lt 30 ]; do printf '\\r✳ Trabalhando… (0:%02d · esc to interrupt) "
    "..........................................................' $i; sleep 0.05; i=$((i+1)); done\n";

TEST_F(WatcherStatus, WorkingWhileBusyThenWaitingOnAQuestionThenIdle) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("agent-a", folder,
            "while [ ! -e go ]; do sleep 0.05; done\n" + kSpinner +
                "printf '\\r\\033[2K\\n│ Deseja aplicar a alteração? (s/n) │\\n'\n"
                "read answer\n"
                "printf '\\033[H\\033[2J'\n"
                "j=0; while [ $j -lt 20 ]; do printf 'aplicando passo %s: %s\\n' $j "
                "'-----------------------------------------------------------'; j=$((j+1)); done\n"
                "exec sleep 600\n");
  auto options = fastOptions(StatusMode::output);
  // The spinner's 30 frames, 0.05 s apart, last at least 1.5 s, while the first check comes after
  // 250 ms. The signature hides the elapsed time, so without this pattern the redrawn screen could
  // count as quiet and bring an idle before the question.
  options.agent.busy = "esc to interrupt";
  options.agent.waiting = "\\(s/n\\)";
  auto watcher = makeWatcher(session, "agent-a", options);
  watcher->start();
  struct stat info {};
  // Looked at with no wait: the pipe must exist by the time start returns.
  ASSERT_EQ(::stat(watcher->fifoPath().c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  // The pipe carries what the pane prints, so only its owner may open it. The mask leaves the file
  // type bits out of the comparison.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  go(folder);

  // The busy pattern keeps the session working while the spinner redraws the same screen.
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::waiting; }));
  // No "working" comes first, since makeSession already left the session there and the spinner
  // changes nothing. The detail is the question without its box borders and its "(s/n)".
  EXPECT_EQ(watchEvents(session.id), (std::vector<string>{"waiting: Deseja aplicar a alteração?"}));

  // Enter ends the script's read. The 20 lines printed next bring working, and the silence after
  // them brings idle.
  tmuxRun({"send-keys", "-t", "=agent-a:", "s", "Enter"});
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::idle; }))
      << ::testing::PrintToString(watchEvents(session.id))
      << tmuxRun({"capture-pane", "-p", "-t", "=agent-a:"});
  EXPECT_EQ(watchEvents(session.id),
            (std::vector<string>{"waiting: Deseja aplicar a alteração?", "working", "idle"}));

  watcher->stop();
  // stop removes the pipe, but the watcher still knows its path.
  EXPECT_FALSE(std::filesystem::exists(watcher->fifoPath()));
  EXPECT_TRUE(banners.empty());
}

// Codex animates a line above its approval question: the output goes on, the question stays.
const string kAnimatedQuestion =
    "while [ ! -e go ]; do sleep 0.05; done\n"
    "printf '\\n  Allow the zunta-team MCP server to run tool \"team_list_members\"?\\n'\n"
    "printf '  enter to submit | esc to cancel\\033[3A'\n"
    "( while true; do printf '\\r    ▸ Calling zunta-team.team_list_members %s "
    "................................................................................' $(date +%N); "
    "sleep 0.05; done ) &\n"
    "read answer\n"
    "kill $!\n"
    "printf '\\033[H\\033[2J'\n"
    "j=0; while [ $j -lt 20 ]; do printf 'resultado %s\\n' $j; j=$((j+1)); done\n"
    "exec sleep 600\n";

// ... and so does the waiting, until the answer.
TEST_F(WatcherStatus, AnAnimatedQuestionKeepsWaitingUntilAnswered) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("agent-q", folder, kAnimatedQuestion);
  auto options = fastOptions(StatusMode::output);
  // The part that stands for the server's name cannot cross a line feed, so the match stays within
  // one line of the screen.
  options.agent.waiting = "Allow the [^\\n]* MCP server to run tool";
  auto watcher = makeWatcher(session, "agent-q", options);
  watcher->start();
  go(folder);
  const string question = "Allow the zunta-team MCP server to run tool \"team_list_members\"?";
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::waiting; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // six checks of the redrawn screen
  // The whole list is compared, not just the status: a flicker to working and back would end at
  // waiting too, but leave more entries.
  EXPECT_EQ(watchEvents(session.id), (std::vector<string>{"waiting: " + question}));

  tmuxRun({"send-keys", "-t", "=agent-q:", "Enter"});
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::idle; }))
      << ::testing::PrintToString(watchEvents(session.id));
  EXPECT_EQ(watchEvents(session.id), (std::vector<string>{"waiting: " + question, "working", "idle"}));
  watcher->stop();
}

// Codex's trust question, answered: the screen is cleared and redrawn with a few lines, and the
// question is left in the pane's history, which no look examines.
const string kClearedQuestion =
    "while [ ! -e go ]; do sleep 0.05; done\n"
    "i=0; while [ $i -lt 30 ]; do echo \"linha de abertura $i\"; i=$((i+1)); done\n"
    "printf '  Trust this folder? Codex can read, edit, and run files here.\\n› 1. Trust and continue\\n'\n"
    "read answer\n"
    "printf '\\033[H\\033[2J  >_ Agente (v1)\\n› diga oi\\n'\n" +
    kSpinner + "printf '\\r\\033[2K• oi.\\n› \\n'\nexec sleep 600\n";

// Once answered, the agent at work shows at the next look, before any check; the checks then settle
// the quiet screen.
TEST_F(WatcherStatus, AQuestionClearedIntoTheHistoryIsAnsweredThenTheAgentWorks) {
  struct Case {
    string pane;
    bool checks;
    store::SessionStatus reached;
    std::vector<string> watched;
  };
  const std::vector<Case> cases{
      {"agent-r", true, store::SessionStatus::idle, {"waiting: Trust this folder?", "working", "idle"}},
      {"agent-w", false, store::SessionStatus::working, {"waiting: Trust this folder?", "working"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pane);
    // Each case has its own folder, because the "go" file left by the first would release the
    // second script before its watcher starts.
    const string folder = makeFolder(c.pane);
    auto session = makeSession(folder, false);
    startPane(c.pane, folder, kClearedQuestion);
    auto options = fastOptions(StatusMode::output);
    options.agent.busy = "esc to interrupt";
    options.agent.waiting = "Trust this folder\\?";
    if (!c.checks) {
      // Ten minutes is far beyond the 15 seconds of waitFor, so in this case no check can have
      // moved the status. It therefore stops at working even after the spinner ends, as settling
      // to idle takes a check.
      options.timing.firstCheck = std::chrono::minutes(10);
      options.timing.idleAfter = std::chrono::minutes(10);
    }
    auto watcher = makeWatcher(session, c.pane, options);
    watcher->start();
    go(folder);
    ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::waiting; }));
    tmuxRun({"send-keys", "-t", "=" + c.pane + ":", "Enter"});
    EXPECT_TRUE(waitFor([&] { return reload(session.id).status == c.reached; }))
        << ::testing::PrintToString(watchEvents(session.id))
        << tmuxRun({"capture-pane", "-p", "-t", "=" + c.pane + ":"});
    EXPECT_EQ(watchEvents(session.id), c.watched);
    watcher->stop();
  }
}

// A screen that never goes quiet is looked at all the same: the question shows before any check.
TEST_F(WatcherStatus, AnAnimatedQuestionShowsWithoutAQuietCheck) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("agent-n", folder, kAnimatedQuestion);
  auto options = fastOptions(StatusMode::output);
  options.agent.waiting = "Allow the [^\\n]* MCP server to run tool";
  options.timing.firstCheck = std::chrono::minutes(10);
  options.timing.idleAfter = std::chrono::minutes(10);
  // With the checks put off, only a look can find the question. The script prints about every 50
  // ms and so never leaves a pause as long as lookAfter's 150 ms; the shorter limit makes looks
  // come well within waitFor's time.
  options.timing.lookAtMost = std::chrono::milliseconds(400);
  auto watcher = makeWatcher(session, "agent-n", options);
  watcher->start();
  go(folder);
  EXPECT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::waiting; }))
      << ::testing::PrintToString(watchEvents(session.id));
  watcher->stop();
}

TEST_F(WatcherStatus, AnUnchangedSpinnerSettlesToReviewInAChangedWorktree) {
  const string repo = makeRepository("repo");
  auto session = makeSession(repo, true);
  // Without a busy pattern, the same screen three checks in a row counts as quiet, output or not.
  startPane("agent-b", session.worktreePath,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "echo alterado > mudou.txt\n"
            "while true; do printf '\\r⠋ Pensando (1:%02d) ..............................................' "
            "$(( $(date +%s) % 60 )); sleep 0.05; done\n");
  // No busy pattern is set, so the screen's signature decides. The script prints without end, but
  // only the time in "(1:%02d)" changes, and the signature turns any such time into 00:00.
  auto options = fastOptions(StatusMode::silence);
  options.worktree = session.worktreePath;
  options.usesWorktree = true;
  auto watcher = makeWatcher(session, "agent-b", options);
  watcher->start();
  go(session.worktreePath);
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::review; }))
      << ::testing::PrintToString(watchEvents(session.id))
      << tmuxRun({"capture-pane", "-p", "-t", "=agent-b:"});
  // "go" and the new file are both untracked changes of the worktree.
  EXPECT_EQ(watchEvents(session.id).front(), "review: 2 arquivo(s) alterado(s)");
  watcher->stop();
}

TEST_F(WatcherStatus, HooksModeOnlyFollowsTheWaitingPattern) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("agent-c", folder,
            "while [ ! -e go ]; do sleep 0.05; done\n" + kSpinner +
                "printf '\\r\\033[2K\\nAllow this command? (s/n)\\n'\n"
                "read answer\n"
                "printf '\\033[H\\033[2J'\n"
                "j=0; while [ $j -lt 20 ]; do printf 'feito %s\\n' $j; j=$((j+1)); done\n"
                "exec sleep 600\n");
  auto options = fastOptions(StatusMode::hooks);
  options.agent.waiting = "\\(s/n\\)";
  auto watcher = makeWatcher(session, "agent-c", options);
  watcher->start();
  go(folder);
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::waiting; }));
  tmuxRun({"send-keys", "-t", "=agent-c:", "s", "Enter"});
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::idle; }));
  // Neither the spinner nor the output after the answer is recorded as working, unlike in output
  // mode. The watcher only enters waiting and, once the question is gone, leaves it for idle.
  EXPECT_EQ(watchEvents(session.id), (std::vector<string>{"waiting: Allow this command?", "idle"}));
  watcher->stop();
}

// The question leaves the screen after a hook has moved the session on: the watcher leaves that
// status alone, and the next question is waited on again.
TEST_F(WatcherStatus, HooksModeLeavesAStatusAHookHasMovedOn) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("agent-h", folder,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "printf 'Allow this command? (s/n)\\n'\n"
            "read answer\n"
            "printf '\\033[H\\033[2J'\n"
            "j=0; while [ $j -lt 20 ]; do printf 'feito %s\\n' $j; j=$((j+1)); done\n"
            "sleep 1\n"
            "printf 'Allow that one too? (s/n)\\n'\n"
            "exec sleep 600\n");
  auto options = fastOptions(StatusMode::hooks);
  options.agent.waiting = "\\(s/n\\)";
  auto watcher = makeWatcher(session, "agent-h", options);
  watcher->start();
  go(folder);
  ASSERT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::waiting; }));
  // This must come before the answer is sent: the question is then still on the screen when the
  // status leaves waiting. As a hook event, it is not among those watchEvents returns.
  status().transition(session.id, store::SessionStatus::working, store::EventKind::hook, std::nullopt,
                      std::nullopt);
  tmuxRun({"send-keys", "-t", "=agent-h:", "s", "Enter"});
  // Waits on the detail, because a waiting status alone would not tell the second question from
  // the first.
  ASSERT_TRUE(waitFor([&] { return reload(session.id).statusDetail == "Allow that one too?"; }));
  // The script sleeps 1 s with no question on the screen, about four times the 250 ms of
  // idleAfter, so an unwanted idle would have time to appear between the two.
  EXPECT_EQ(watchEvents(session.id),
            (std::vector<string>{"waiting: Allow this command?", "waiting: Allow that one too?"}));
  watcher->stop();
}

// The read end is open by the time tmux's writer comes, so that writer never hangs in its open
// should this process die before reading.
TEST_F(WatcherStatus, ThePipeHasItsReaderBeforeTmuxWrites) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("agent-r", folder, "exec sleep 600\n");
  auto watcher = makeWatcher(session, "agent-r", fastOptions(StatusMode::output));
  watcher->start();
  // A non-blocking open for writing fails at once with ENXIO when a pipe has no reader, so success
  // shows that the watcher holds the read end. A blocking open would hang the test instead of
  // failing it.
  const int writer = ::open(watcher->fifoPath().c_str(), O_WRONLY | O_NONBLOCK);
  EXPECT_GE(writer, 0) << std::strerror(errno);
  if (writer >= 0) ::close(writer);
  watcher->stop();
  EXPECT_FALSE(std::filesystem::exists(watcher->fifoPath()));
}

TEST_F(WatcherStatus, PipeFailureLeavesTheWatcherInertWithABanner) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  // Keeps the private tmux server running, so that what fails is the missing pane and not the
  // connection to a server.
  tmuxRun({"new-session", "-d", "-s", "other", "sleep", "600"});
  auto watcher = makeWatcher(session, "no-such-pane", fastOptions(StatusMode::output));
  watcher->start();
  // The banner must be there once start returns. This is an ASSERT because the next line reads the
  // first element.
  ASSERT_EQ(banners.size(), 1u);
  EXPECT_TRUE(banners[0].starts_with("sem acompanhamento de estado: ")) << banners[0];
  watcher->stop();
  EXPECT_FALSE(std::filesystem::exists(watcher->fifoPath()));
}

TEST(WatcherText, QuestionsSignaturesAndPipeCommands) {
  using Lines = std::vector<string>;
  const std::optional<string> pattern = "Escolha";
  // The pattern does not match here: a line ending in a question mark is enough, and its borders
  // and spaces are cut.
  EXPECT_EQ(OutputWatcher::question({"texto", "  │ Posso continuar agora? │  "}, pattern),
            "Posso continuar agora?");
  EXPECT_EQ(OutputWatcher::question({"Aplicar isto? (s/n)", "fim"}, pattern), "Aplicar isto?");
  // With two questions on the screen, the lower one wins.
  EXPECT_EQ(OutputWatcher::question({"Aplicar isto? (s/n)", "Seguimos assim?"}, pattern), "Seguimos assim?");
  // Length decides between this case and the next. "Ok agora?", 9 characters, is taken before the
  // line the pattern matches, while "Curta?", 6 characters, is passed over and the matching line
  // is used. With no pattern to fall back on, the short one gives nothing.
  EXPECT_EQ(OutputWatcher::question({"Ok agora?", "Escolha uma opção"}, pattern), "Ok agora?");
  EXPECT_EQ(OutputWatcher::question({"Curta?", "╭─ Escolha abaixo ─╮"}, pattern), "Escolha abaixo");
  EXPECT_EQ(OutputWatcher::question({"Curta?", "nada"}, std::nullopt), std::nullopt);

  // The spinner signs go, 3:07 and 12:04:59 both become 00:00, and the lines left blank are
  // dropped, so four lines give two.
  EXPECT_EQ(OutputWatcher::screenSignature(Lines{"✳ Pensando (3:07)", "⠙ 12:04:59 restante", "   ", "⠀"}),
            "Pensando (00:00)\n00:00 restante");
  // Two frames that differ only in sign and elapsed time must compare equal, or a spinner would
  // never count as an unchanged screen.
  EXPECT_EQ(OutputWatcher::screenSignature(Lines{"✳ Pensando (3:08)"}),
            OutputWatcher::screenSignature(Lines{"⠹ Pensando (0:01)"}));
  // Three digits before the colon do not make a time, so the text stays as it is.
  EXPECT_EQ(OutputWatcher::screenSignature(Lines{"versão 123:45"}), "versão 123:45");

  // The order matters. The test for a pipe comes first, since a redirection to a missing path
  // would create a plain file. Descriptor 3, open for reading and writing, then gives the pipe a
  // reader of its own, so on Linux the opening for cat does not wait for one. Redirections run
  // from left to right, so 3 is closed only after that opening; cat then holds no read end, and
  // its writes fail once the watcher's is gone.
  EXPECT_EQ(OutputWatcher::pipeCommand("/state/run/ab-1.fifo"),
            "[ -p /state/run/ab-1.fifo ] || exit 0; exec 3<> /state/run/ab-1.fifo; "
            "exec cat > /state/run/ab-1.fifo 3<&-");
  // A path with a space or a quote is put in single quotes; a quote inside closes them, follows
  // escaped, and opens them again.
  EXPECT_EQ(OutputWatcher::pipeCommand("/st ate/it's/x.fifo"),
            "[ -p '/st ate/it'\\''s/x.fifo' ] || exit 0; exec 3<> '/st ate/it'\\''s/x.fifo'; "
            "exec cat > '/st ate/it'\\''s/x.fifo' 3<&-");
}

// tmux's writer must end on its own when the watcher is gone: before it reads, or before the writer
// ever started. A hang shows as timeout's 124.
TEST(WatcherText, ThePipeWriterNeverWaitsForAReader) {
  zunta::testing::TempFolder folder;
  // The quote in the name takes the escaping through a real shell as well.
  const auto fifo = folder / "it's.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto writer = [&](const std::filesystem::path& path) {
    return foundation::Shell::run(zunta::testing::host(), "/usr/bin/env",
                                  {"timeout", "10", "sh", "-c", OutputWatcher::pipeCommand(path)},
                                  {.input = string("saída do painel\n")});
  };
  // Nobody reads this pipe, so cat may well end by a broken pipe; any status but the timeout's
  // will do.
  EXPECT_NE(writer(fifo).status, 124);
  const auto removed = folder / "gone.fifo";
  // Here the test for a pipe fails and the command leaves with 0 before any redirection, so no
  // plain file appears at the path.
  EXPECT_EQ(writer(removed).status, 0);
  EXPECT_FALSE(std::filesystem::exists(removed));
}

}  // namespace
}  // namespace zunta::session
