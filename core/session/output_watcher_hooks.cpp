// The watcher beside an agent whose hooks report its work: the screen only tells when the agent asks
// the user something, and when that question has been answered.
#include <utility>

#include "session/output_watcher_core.h"
#include "session/session_service.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {

using store::SessionStatus;

std::optional<store::Session> OutputWatcher::Core::currentSession() const {
  try {
    return host.service.store().session(host.sessionId);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool OutputWatcher::Core::keepsHooksQuestion(const PaneLook& look) {
  // A hook that named the question (a permission with its command) tells it better than the screen;
  // a new question of the watcher's own updates its detail.
  const std::optional<store::Session> current = currentSession();
  if (!current || current->status != SessionStatus::waiting || !current->statusDetail) {
    hookQuestion.reset();
    return false;
  }
  if (!hookQuestion && state == SessionStatus::waiting) {
    if (current->statusDetail == stateDetail) return false;
    // The watcher's own question still on the screen: the hook's newer report is of another, or of
    // this one told late.
    if (readiness.question(look) == stateDetail) {
      hookReportDuringOwn = current->statusDetail;
      return true;
    }
  }
  hookQuestion = current->statusDetail;
  return true;
}

bool OutputWatcher::Core::seenWaitingStands() {
  const std::optional<std::string> seen = hookQuestion ? hookQuestion : stateDetail;
  const bool seenHere = hookQuestion || state == SessionStatus::waiting;
  hookQuestion.reset();
  // A hook that has moved the session on since then knows better. The answer given (yes, no, esc),
  // no hook may follow.
  const std::optional<store::Session> current = currentSession();
  return !current || (seenHere && current->status == SessionStatus::waiting && current->statusDetail == seen);
}

void OutputWatcher::Core::hooksQuestionGone(const PaneLook& look, bool quiet) {
  if (screenWaiting) {
    screenWaiting = false;
    const std::optional<std::string> reportedMeanwhile = std::exchange(hookReportDuringOwn, std::nullopt);
    if (seenWaitingStands()) return followAgentBack(look.screen);
    if (!reportedMeanwhile) return;
    unshownHookQuestion = UnshownQuestion{reportedMeanwhile, Clock::now()};
  }
  std::optional<store::Session> current;  // read once a look, where needed
  if (!unshownHookQuestion) {
    // A question answered within moments of being drawn (a quick "no") may never be seen here, and no
    // hook follows the answer: the waiting a hook reported stands only while its question may still
    // be drawn.
    current = currentSession();
    if (current && current->status == SessionStatus::waiting)
      unshownHookQuestion = UnshownQuestion{current->statusDetail, Clock::now()};
  }
  if (unshownHookQuestion) return awaitHooksQuestion(look);
  followBusyScreen(look, quiet, current);
}

void OutputWatcher::Core::followBusyScreen(const PaneLook& look, bool quiet,
                                           std::optional<store::Session> current) {
  const bool atWork = busy && busy->matches(look.screen);
  if (!atWork && !(seenAtWork && quiet)) return;
  if (!current) current = currentSession();
  if (!current) return;
  if (atWork) {
    if (current->status == SessionStatus::working) seenAtWork = true;
    if (current->status != SessionStatus::idle && current->status != SessionStatus::review) return;
    // A message queued while the agent worked runs once that turn has ended, and no hook announces
    // its turn.
    seenAtWork = true;
    return set(SessionStatus::working, std::nullopt);
  }
  // A turn cut short (esc) ends without a hook: the agent was seen at work, and the screen, drawn
  // and still, no longer shows it.
  seenAtWork = false;
  if (current->status == SessionStatus::working && !current->statusDetail) followAgentBack(look.screen);
}

void OutputWatcher::Core::awaitHooksQuestion(const PaneLook& look) {
  if (!unshownHookQuestion) return;
  const Clock::duration waited = Clock::now() - unshownHookQuestion->since;
  if (waited < options.timing.hookUnshown) {
    return armNoLaterThan(
        std::chrono::duration_cast<std::chrono::milliseconds>(options.timing.hookUnshown - waited) +
        std::chrono::milliseconds(1));
  }
  const std::optional<std::string> reported = std::exchange(unshownHookQuestion, std::nullopt)->detail;
  const std::optional<store::Session> current = currentSession();
  if (current && current->status == SessionStatus::waiting && current->statusDetail == reported)
    followAgentBack(look.screen);
}

void OutputWatcher::Core::followAgentBack(const std::string& screen) {
  // The agent is back at work, or at its prompt.
  if (busy && busy->matches(screen)) return set(SessionStatus::working, std::nullopt);
  auto [status, detail] = quietStatus();
  set(status, detail);
}

}  // namespace zunta::session
