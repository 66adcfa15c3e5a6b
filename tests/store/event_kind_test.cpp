// Event kinds are stored text that databases already hold: every kind keeps its exact text.
#include "store/event_kind.h"

#include <gtest/gtest.h>

namespace zunta::store {
namespace {

TEST(EventKind, EveryKindKeepsItsStoredText) {
  using K = EventKind;
  // Written out by hand instead of derived from the enum, so changing a text in the code fails
  // here before it can orphan rows already stored under the old one.
  const std::pair<EventKind, const char*> cases[] = {
      {K::created, "created"},
      {K::start, "start"},
      {K::resume, "resume"},
      {K::fork, "fork"},
      {K::swapAgent, "swap-agent"},
      {K::keptNativeId, "kept-native-id"},
      {K::startFailed, "start-failed"},
      {K::keychain, "keychain"},
      {K::agentStart, "agent-start"},
      {K::agentResume, "agent-resume"},
      {K::exit, "exit"},
      {K::watch, "watch"},
      {K::hook, "hook"},
      {K::seen, "seen"},
      {K::stop, "stop"},
      {K::reconcile, "reconcile"},
      {K::message, "message"},
      {K::handoffRequest, "handoff-request"},
      {K::branchRenamed, "branch-renamed"},
      {K::setup, "setup"},
      {K::resumeMissing, "resume-missing"},
      {K::resumeFresh, "resume-fresh"},
      {K::trustAuto, "trust-auto"},
      {K::promptFailed, "prompt-failed"},
      {K::queued, "queued"},
      {K::teamDelegate, "team-delegate"},
      {K::teamStart, "team-start"},
      {K::teamRead, "team-read"},
      {K::teamReturn, "team-return"},
      {K::importQuov, "import:quov"},
  };
  // Holds while importQuov is the last enumerator and the values run from 0 without gaps. A kind
  // added before it raises the right side by one, and the test fails until the table gets its row.
  ASSERT_EQ(std::size(cases), static_cast<std::size_t>(K::importQuov) + 1);
  for (const auto& [kind, raw] : cases) {
    EXPECT_EQ(rawValue(kind), raw);
    EXPECT_EQ(eventKindFromRaw(raw), kind) << raw;
  }
}

TEST(EventKind, HookEventsAreNoFixedKind) {
  EXPECT_EQ(hookEventKind("start"), "hook:start");
  EXPECT_EQ(hookEventKind("PreToolUse"), "hook:PreToolUse");
  // The match is exact: a hook prefix, another letter case, a trailing space or an empty text
  // gives nullopt instead of the nearest kind.
  for (const char* text : {"hook:start", "Hook", "exit ", ""})
    EXPECT_EQ(eventKindFromRaw(text), std::nullopt) << text;
}

}  // namespace
}  // namespace zunta::store
