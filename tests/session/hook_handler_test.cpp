/*
 * Drives HookHandler with agent hook events against a real fixture session and checks what lands
 * in the store, the worktree's branch and the log. Hooks move the session's status, adopt the
 * agent's conversation id, and at turn end also collect usage from the transcript, look for
 * changed files and take a title. State carries from one hook to the next, so the order of calls
 * within a test matters. A stopped session must stay untouched, and a failing hook must end as a
 * log line instead of an exception.
 */
#include "session/hook_handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "foundation/text.h"
#include "session/status_machine.h"
#include "session/transcript_fixture.h"
#include "store/event_record.h"
#include "store/zunta_store.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using nlohmann::json;
using std::string;
using store::SessionStatus;

using testing::assistantLine;

class HookHandlerTest : public testing::TranscriptFixture {
 protected:
  void SetUp() override {
    TranscriptFixture::SetUp();
    // Every test starts from a working session, because a stopped one ignores hooks.
    status().transition(session.id, SessionStatus::working, store::EventKind::start, std::nullopt,
                        std::nullopt);
  }

  // Leaving out the payload passes nullopt, which is a different input from the empty string used
  // in StatusEvents.
  void hook(const string& event, const std::optional<string>& payload = std::nullopt) {
    HookHandler::handle(event, session.id, payload, *service);
  }
  string logText() { return zunta::testing::readText(paths.logFile()); }
};

TEST_F(HookHandlerTest, TurnEndCollectsUsageThenSetsReviewWithTheChangedFiles) {
  appendTranscript("conv-1", assistantLine("msg_1", 100, 20) + assistantLine("msg_2", 50, 5));
  hook("start", R"({"session_id":"conv-1"})");
  EXPECT_EQ(reload(session.id).nativeId, "conv-1");

  // One new, uncommitted file is enough to make the turn end in review, and it gives the count of
  // 1 in the detail.
  std::ofstream(std::filesystem::path(session.worktreePath) / "novo.txt") << "x\n";
  hook("turn-end", R"({"session_id":"conv-1"})");
  auto after = reload(session.id);
  EXPECT_EQ(after.status, SessionStatus::review);
  EXPECT_EQ(after.statusDetail, "1 arquivo(s) alterado(s)");
  EXPECT_EQ(usageRows(), 2);

  // Only the replies the transcript gained are added; a clean worktree ends idle.
  appendTranscript("conv-1", assistantLine("msg_3", 10, 1));
  std::filesystem::remove(std::filesystem::path(session.worktreePath) / "novo.txt");
  hook("working");
  // No payload here, so the transcript is found through the id "conv-1" adopted at start. Three
  // rows, not five, show that msg_1 and msg_2 are not counted again.
  hook("turn-end");
  EXPECT_EQ(usageRows(), 3);
  EXPECT_EQ(reload(session.id).status, SessionStatus::idle);
  EXPECT_EQ(countEvents(session.id, "hook:start"), 1);
  EXPECT_EQ(logText(), "");
}

TEST_F(HookHandlerTest, TurnEndTakesTheAgentsOwnTitleAndRenamesTheBranch) {
  appendTranscript("conv-2", R"({"type":"custom-title","customTitle":"Ajustar cache de sessão"})"
                             "\n");
  // No start hook came first: the turn-end payload is the only source of the conversation id.
  hook("turn-end", R"({"session_id":"conv-2"})");
  auto after = reload(session.id);
  EXPECT_EQ(after.name, "Ajustar cache de sessão");
  // The slug is lower case, without the accent and without the word "de", followed by the first
  // four characters of the session id.
  EXPECT_EQ(after.branch, "zunta/ajustar-cache-sessao-" + session.id.substr(0, 4));
  EXPECT_EQ(countEvents(session.id, "branch-renamed"), 1);

  // The status was recorded before the title: the transition's event precedes the rename's.
  auto all = events(session.id);
  // -1 stands for "not found". Without the check that transitionAt is at least 0, a missing
  // transition would still pass as earlier than the rename.
  int transitionAt = -1, renameAt = -1;
  for (int i = 0; i < static_cast<int>(all.size()); ++i) {
    if (all[i].kind == "hook" && all[i].status == SessionStatus::idle) transitionAt = i;
    if (all[i].kind == "branch-renamed") renameAt = i;
  }
  EXPECT_GE(transitionAt, 0);
  EXPECT_LT(transitionAt, renameAt);
}

// The cases share one session and run in order, so each expectation also depends on the state the
// case before it left. The "working" cases in between clear the detail.
TEST_F(HookHandlerTest, StatusEvents) {
  struct Case {
    string event;
    string payload;
    SessionStatus status;
    std::optional<string> detail;
  };
  // The command is cut to 120 characters and the "Bash: " prefix comes on top, so the detail is
  // 126 characters long.
  const string longCommand(300, 'c');
  const std::vector<Case> cases = {
      {"waiting", R"({"tool_name":"Bash","tool_input":{"command":")" + longCommand + "\"}}",
       SessionStatus::waiting, "Bash: " + string(120, 'c')},
      {"working", "", SessionStatus::working, std::nullopt},
      {"waiting", R"({"tool_name":"Edit"})", SessionStatus::waiting, "permissão: Edit"},
      {"working", "não é json", SessionStatus::working, std::nullopt},
      {"waiting", "{}", SessionStatus::waiting, std::nullopt},
      {"notification", R"({"notification_type":"idle_prompt","message":"needs permission"})",
       SessionStatus::waiting, std::nullopt},  // not a permission request: unchanged
      {"working", "[1,2]", SessionStatus::working, std::nullopt},
      {"notification", R"({"message":"Claude needs your Permission to use Bash"})", SessionStatus::waiting,
       "Claude needs your Permission to use Bash"},
      {"working", "", SessionStatus::working, std::nullopt},
      {"notification", R"({"notification_type":"permission_prompt"})", SessionStatus::waiting, std::nullopt},
      // The notice that follows the permission hook leaves the command it named.
      {"waiting", R"({"tool_name":"Bash","tool_input":{"command":"touch a"}})", SessionStatus::waiting,
       "Bash: touch a"},
      {"notification",
       R"({"notification_type":"permission_prompt","message":"Claude needs your permission"})",
       SessionStatus::waiting, "Bash: touch a"},
  };
  for (const auto& c : cases) {
    hook(c.event, c.payload);
    auto after = reload(session.id);
    EXPECT_EQ(after.status, c.status) << c.event << " " << c.payload;
    EXPECT_EQ(after.statusDetail, c.detail) << c.event << " " << c.payload;
  }
  hook("pre-compact");
  EXPECT_EQ(countEvents(session.id, "hook:pre-compact"), 1);
}

TEST_F(HookHandlerTest, ConversationIdsAreAdoptedOnlyWhenPlain) {
  for (const char* bad : {"../../etc/passwd", "-x", "", "a b", "é"}) {
    hook("start", json{{"session_id", bad}}.dump());
    EXPECT_EQ(reload(session.id).nativeId, std::nullopt) << bad;
  }
  hook("start", json{{"session_id", string(129, 'a')}}.dump());
  EXPECT_EQ(reload(session.id).nativeId, std::nullopt);
  // Five characters plus 123 make 128, the longest id accepted; the 129 above is one too many. The
  // prefix also covers the punctuation allowed.
  hook("start", json{{"session_id", "A0._-" + string(123, 'z')}}.dump());
  EXPECT_EQ(reload(session.id).nativeId, "A0._-" + string(123, 'z'));
  EXPECT_FALSE(HookHandler::isAdoptableId("a/b"));
}

TEST_F(HookHandlerTest, LateHookAfterStopWritesNothing) {
  status().transition(session.id, SessionStatus::stopped, store::EventKind::stop, std::nullopt, std::nullopt);
  // Taken after the stop, so that the stop's own changes are not counted against the hooks.
  const auto before = reload(session.id);
  const auto eventsBefore = events(session.id).size();
  // Gives turn-end a reply it could collect; otherwise zero usage rows would prove nothing.
  appendTranscript("conv-3", assistantLine("msg_1", 1, 1));
  for (const char* event : {"start", "working", "waiting", "turn-end", "other"})
    hook(event, R"({"session_id":"conv-3","tool_name":"Bash"})");
  EXPECT_EQ(reload(session.id), before);
  EXPECT_EQ(events(session.id).size(), eventsBefore);
  EXPECT_EQ(usageRows(), 0);
}

TEST_F(HookHandlerTest, FailuresBecomeOneLogLineEach) {
  // A session row the store cannot decode makes the read fail.
  store().write([&](store::WriteTransaction& tx) {
    // Plain SQL gets a status into the row that the typed interface has no value for.
    tx.execute("UPDATE session SET status = 'bogus' WHERE id = ?", {session.id});
  });
  hook("working");
  hook("turn-end");
  const string text = logText();
  auto lines = foundation::splitLines(text);
  ASSERT_EQ(lines.size(), 2u) << text;
  EXPECT_TRUE(lines[0].find(" hook working " + session.id + ": ") != string::npos) << lines[0];
  // The line opens with a UTC time such as YYYY-MM-DDTHH:MM:SSZ, whose Z is at index 19. The size
  // is tested first so that the indexing stays in range.
  EXPECT_EQ(lines[0].size() > 21 && lines[0][4] == '-' && lines[0][19] == 'Z', true) << lines[0];
  EXPECT_TRUE(lines[1].find(" hook turn-end " + session.id + ": ") != string::npos) << lines[1];

  // Unknown sessions change nothing and log nothing.
  HookHandler::handle("working", "no-such-session", std::nullopt, *service);
  EXPECT_EQ(foundation::splitLines(logText()).size(), 2u);
}

}  // namespace
}  // namespace zunta::session
