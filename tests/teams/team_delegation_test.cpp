// Tasks handed to members, typed into a running agent or given as the start prompt of a stopped one,
// and the reads of a member's terminal.
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "team_fixture.h"

namespace zunta::teams::testing {
namespace {

using store::EventKind;
using store::SessionStatus;

class TeamDelegation : public TeamFixture {
 protected:
  // The base SetUp has to run first, since it makes the service that creates the team. Both
  // members stay stopped, and one delegate edge leads from the orchestrator to the reviewer.
  void SetUp() override {
    TeamFixture::SetUp();
    made = teams->createTeam(
        request(repositoryProject(), {role("lead", "Líder", true), role("rev", "Revisor")}));
    lead = member(made, "lead");
    reviewer = member(made, "rev");
    teams->connect(made.team.id, lead.id, reviewer.id, store::TeamEdgeKind::delegate, {}, false);
  }
  // The reviewer running in its pane, in the given status.
  void running(SessionStatus status) {
    // start() sets its own status, so the wanted one is written only after the recorder is up; in
    // the other order it would be overwritten.
    lifecycle().start(reload(reviewer.id), session::StartMode::fresh());
    ASSERT_TRUE(paneReady(reviewer.id));
    setStatus(reviewer.id, status);
  }
  // Relies on the edge made in SetUp being the team's only one.
  int64_t flows() { return store().edgesInTeam(made.team.id).front().interactionCount; }

  TeamService::Team made;
  // Copies taken at creation. Their ids stay good, but the current status has to be read with
  // reload().
  store::Session lead, reviewer;
};

// The text holds only blanks, a newline and a tab. It is refused before anything happens: no event
// is written and the stopped member is not started.
TEST_F(TeamDelegation, ABlankTaskIsRefusedAndLeavesNoTrace) {
  EXPECT_EQ(failure([&] { teams->delegate("rev", made.team.id, " \n\t ", {}); }).message(),
            "A tarefa delegada não pode ficar vazia");
  EXPECT_EQ(countEvents(reviewer.id, EventKind::teamDelegate), 0);
  EXPECT_EQ(reload(reviewer.id).status, SessionStatus::stopped);
}

TEST_F(TeamDelegation, AWaitingMemberGetsTheTaskTypedAndGoesToWork) {
  running(SessionStatus::waiting);
  // The member is found by its name here and by its role id below. With no sender given, the
  // orchestrator counts as the sender, as the event's detail shows.
  const store::Session after = teams->delegate("Revisor", made.team.id, "  revise os testes\n", {});
  // The recorder is another process, so its file is polled. The task arrives without its outer
  // blanks and is followed by a carriage return, the Enter key.
  EXPECT_TRUE(eventually([&] { return typed(reviewer.id).find("revise os testes\r") != std::string::npos; }))
      << typed(reviewer.id);
  EXPECT_EQ(after.status, SessionStatus::working);
  EXPECT_EQ(lastDetail(reviewer.id, EventKind::message), "revise os testes");
  EXPECT_EQ(lastDetail(reviewer.id, EventKind::teamDelegate), "Líder → Revisor: revise os testes");
  EXPECT_EQ(reload(reviewer.id).statusDetail, "Líder → Revisor: revise os testes");
  EXPECT_EQ(flows(), 1);

  // Already working: both events, no transition.
  const auto transitions = store().events(reviewer.id).size();
  // The sender is named this time. The count taken just before lets the test prove that exactly
  // two events were added, and the last one carries no status because the member was already
  // working.
  teams->delegate("rev", made.team.id, "mais uma", lead.id);
  const auto events = store().events(reviewer.id);
  EXPECT_EQ(events.size(), transitions + 2);
  EXPECT_EQ(events.back().kind, "team-delegate");
  EXPECT_FALSE(events.back().status.has_value());
}

// The agent takes the task and asks for a permission while the delivery still checks the terminal:
// the delivery does not put it back to work.
TEST_F(TeamDelegation, AnAgentsOwnStatusAfterTheTaskIsKept) {
  running(SessionStatus::idle);
  // 7 + 150 = 157 characters, more than the 140 an event detail keeps, which is why the last check
  // compares only the beginning.
  const std::string task = "revise " + std::string(150, 'x');  // pasted, and checked after Enter
  // Plays the agent: once the text shows up in the pane, it reports waiting while delegate() is
  // still busy in the main thread.
  std::thread agent([&] {
    if (eventually([&] { return typed(reviewer.id).find("revise") != std::string::npos; }))
      status().transition(reviewer.id, SessionStatus::waiting, EventKind::hook, "Bash: ls", std::nullopt);
  });
  const store::Session after = teams->delegate("rev", made.team.id, task, {});
  // Joined before the checks, so that the agent's transition is surely over when the stored detail
  // is read.
  agent.join();
  EXPECT_EQ(after.status, SessionStatus::waiting);
  EXPECT_EQ(reload(reviewer.id).statusDetail, "Bash: ls");
  EXPECT_TRUE(
      lastDetail(reviewer.id, EventKind::teamDelegate).value_or("").starts_with("Líder → Revisor: revise"));
}

// Nothing in the test moves the member out of starting, so the delivery cannot depend on a status
// change. The short clock of fastInput() keeps the wait brief.
TEST_F(TeamDelegation, AMemberStillStartingIsTypedToAfterItsWait) {
  running(SessionStatus::starting);
  const store::Session after = teams->delegate("rev", made.team.id, "comece", {});
  EXPECT_TRUE(eventually([&] { return typed(reviewer.id).find("comece\r") != std::string::npos; }));
  EXPECT_EQ(after.status, SessionStatus::working);
}

TEST_F(TeamDelegation, ALongTaskReachesTheLiveAgentWhole) {
  running(SessionStatus::idle);
  // The task comes to 11901 bytes: 8 for the first line, 11890 for the 600 numbered ones and 3 for
  // the end.
  std::string task = "revise:\n";
  for (int i = 0; i < 600; ++i) task += "linha " + std::to_string(i) + " do pedido\n";
  task += "fim";
  teams->delegate("rev", made.team.id, task, {});
  // "fim" occurs only at the very end, so once it is there the rest has been received and one read
  // of the file is enough.
  EXPECT_TRUE(eventually([&] { return typed(reviewer.id).find("fim") != std::string::npos; }));
  std::string received = typed(reviewer.id);
  for (const char* piece : {"revise:", "linha 0 do pedido", "linha 599 do pedido"})
    EXPECT_NE(received.find(piece), std::string::npos) << piece;
  // the event detail is the first 140 characters on one line
  const std::string detail = *lastDetail(reviewer.id, EventKind::teamDelegate);
  EXPECT_EQ(detail.find('\n'), std::string::npos);
  // The text is plain ASCII, so 140 bytes are 140 characters. The opening line and seven numbered
  // ones take 8 + 7 * 18 = 134, and the last 6 are "linha ", so the detail ends in a blank that
  // must not be trimmed.
  std::string cut = task.substr(0, 140);
  std::replace(cut.begin(), cut.end(), '\n', ' ');
  EXPECT_EQ(detail, "Líder → Revisor: " + cut);
}

// With no earlier run to preserve, the task becomes the session's stored prompt. The pane is then
// given only the session id, and no message event is written because nothing was typed.
TEST_F(TeamDelegation, AMemberThatNeverRanStartsWithTheTaskAsItsPrompt) {
  setStatus(reviewer.id, SessionStatus::queued);
  const store::Session after = teams->delegate("rev", made.team.id, "escreva os testes", {});
  EXPECT_EQ(after.status, SessionStatus::starting);
  EXPECT_EQ(after.prompt, "escreva os testes");
  ASSERT_TRUE(paneReady(reviewer.id));
  EXPECT_EQ(paneArguments(reviewer.id), "run\n" + reviewer.id + "\n");
  EXPECT_EQ(countEvents(reviewer.id, EventKind::message), 0);
  EXPECT_EQ(countEvents(reviewer.id, EventKind::teamDelegate), 1);
}

TEST_F(TeamDelegation, AMemberThatRanBeforeKeepsItsTaskAndOpensWithTheDelegatedOne) {
  // A start event written by hand makes the member look as if it had run before, without opening a
  // pane. Together with the stored prompt this is the case in which the delegated task must not
  // replace the member's own.
  store().write([&](store::WriteTransaction& tx) {
    tx.modifySession(reviewer.id, [](store::Session& s) { s.prompt = "a tarefa dele"; });
    auto started =
        store::SessionEvent::create(reviewer.id, EventKind::start, SessionStatus::starting, {}, {});
    tx.insert(started);
  });
  std::string task = "uma tarefa\nem duas linhas";
  const store::Session after = teams->delegate("rev", made.team.id, task, {});
  EXPECT_EQ(after.prompt, "a tarefa dele");
  ASSERT_TRUE(paneReady(reviewer.id));
  // A multi-line prompt goes to the pane through a private file of the run folder.
  const std::string args = paneArguments(reviewer.id);
  const std::string prefix = "run\n" + reviewer.id + "\n--prompt-file\n";
  ASSERT_TRUE(args.starts_with(prefix)) << args;
  // The recorder ends each argument with a newline, so the final character is dropped to get the
  // bare path.
  const std::string file = args.substr(prefix.size(), args.size() - prefix.size() - 1);
  EXPECT_EQ(zunta::testing::readText(file), task);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask removes the file type bits. Only the owner may read or write the prompt.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// With sender and target the same, the detail has no arrow and the edge to the reviewer is not
// counted as used.
TEST_F(TeamDelegation, TheOrchestratorDelegatingToItselfNamesNobodyElse) {
  lifecycle().start(reload(lead.id), session::StartMode::fresh());
  ASSERT_TRUE(paneReady(lead.id));
  setStatus(lead.id, SessionStatus::idle);
  teams->delegate("lead", made.team.id, "planeje", {});
  EXPECT_EQ(lastDetail(lead.id, EventKind::teamDelegate), "Líder: planeje");
  EXPECT_EQ(flows(), 0);
}

// A member reading its own output leaves no event. Without a reader the orchestrator is taken as
// the one reading, and the edge is marked reverse because the output travels from the reviewer
// back to the lead.
TEST_F(TeamDelegation, OutputReadsAreRecordedOnTheTarget) {
  teams->recordOutputRead(reviewer.id, reviewer.id, made.team.id);
  EXPECT_EQ(countEvents(reviewer.id, EventKind::teamRead), 0);
  teams->recordOutputRead(std::nullopt, reviewer.id, made.team.id);
  EXPECT_EQ(lastDetail(reviewer.id, EventKind::teamRead), "Líder leu saída de Revisor");
  EXPECT_EQ(store().edgesInTeam(made.team.id).front().lastDirection, store::TeamEdgeDirection::reverse);
  // Nobody to read for: the orchestrator's own output without a reader.
  teams->recordOutputRead(std::nullopt, lead.id, made.team.id);
  EXPECT_EQ(countEvents(lead.id, EventKind::teamRead), 0);
  // The reviewer was never started, so there is no terminal to read a screen from.
  EXPECT_FALSE(teams->readOutput(reviewer, 10).screen.has_value());
}

}  // namespace
}  // namespace zunta::teams::testing
