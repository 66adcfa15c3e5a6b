// The watcher beside an agent whose hooks report its work: the screen only tells when the agent asks
// the user something, and when that question has been answered.
#include "session/output_watcher_core.h"

namespace zunta::session {

using store::SessionStatus;

void OutputWatcher::Core::checkWithHooks(const std::vector<std::string>& lines, const std::string& screen,
                                         bool waitingMatch) {
  std::optional<store::Session> current;
  try {
    current = host.service.store().session(host.sessionId);
  } catch (const std::exception&) {
  }
  const bool seenWaiting =
      current && current->status == SessionStatus::waiting && current->statusDetail == screenQuestion;
  if (waitingMatch) {
    // A hook that named the question (a permission with its command) tells it better than the screen;
    // a new question of the watcher's own updates its detail.
    const bool own = screenWaiting && seenWaiting && !hookQuestion;
    screenWaiting = true;
    if (current && current->status == SessionStatus::waiting && current->statusDetail && !own) {
      hookQuestion = true;
      screenQuestion = current->statusDetail;
      return;
    }
    hookQuestion = false;
    screenQuestion = OutputWatcher::question(lines, options.agent.waiting);
    return set(SessionStatus::waiting, screenQuestion);
  }
  if (!screenWaiting) return;
  screenWaiting = false;
  // Only the waiting whose question was on the screen: a hook that has moved the session on since
  // then knows better. The answer given (yes, no, esc), no hook may follow: the agent is back at
  // work, or at its prompt.
  if (!current || seenWaiting) followAgentBack(screen);
}

void OutputWatcher::Core::followAgentBack(const std::string& screen) {
  if (busy && busy->matches(screen)) return set(SessionStatus::working, std::nullopt);
  auto [status, detail] = quietStatus();
  set(status, detail);
}

}  // namespace zunta::session
