#include "foundation/executable_locator.h"
#include "foundation/tmux.h"
#include "session/session_service.h"
#include "session/usage_follower.h"

namespace zunta::session {

store::Session SessionService::stop(const std::string& reference) {
  const store::Session found = store_.findSession(reference);
  // The agent's last reply may not be accounted yet: its turn-end hook runs before the reply is written.
  collectSessionUsage(*this, found.id);
  // Stopped first: the supervisor's exit report that the kill provokes then finds the stop and is ignored.
  transition(found.id, store::SessionStatus::stopped, "stop", std::nullopt, std::nullopt);

  if (auto tmuxPath = foundation::ExecutableLocator::shared().locate("tmux")) {
    foundation::Tmux tmux(*tmuxPath, found.tmuxServer);
    if (tmux.hasSession(found.tmuxName)) tmux.kill(found.tmuxName);
  }
  if (auto stored = store_.session(found.id)) return *stored;
  return found;
}

}  // namespace zunta::session
