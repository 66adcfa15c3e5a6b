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

void OutputWatcher::Core::awaitHooksQuestion(const PaneLook& look) {
  if (!unshownHookQuestion) return;
  const Clock::duration waited = Clock::now() - unshownSince;
  if (waited < options.timing.hookUnshown) {
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(options.timing.hookUnshown - waited) +
                           std::chrono::milliseconds(1);
    std::lock_guard guard(lock);
    if (!deadline || *deadline > Clock::now() + remaining) {
      deadline = Clock::now() + remaining;
      wake.notify_all();
    }
    return;
  }
  const std::string reported = *std::exchange(unshownHookQuestion, std::nullopt);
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
