#include "session/session_lifecycle.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "session/usage_follower.h"
#include "store/record_types.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {

store::Session SessionLifecycle::stop(const std::string& reference) {
  const store::Session found = store().findSession(reference);
  // The agent's last reply may not be accounted yet: its turn-end hook runs before the reply is written.
  collectSessionUsage(service_, found.id);
  // Stopped first: the supervisor's exit report that the kill provokes then finds the stop and is ignored.
  status().transition(found.id, store::SessionStatus::stopped, store::EventKind::stop, std::nullopt,
                      std::nullopt);

  if (auto tmux = tools().tmux(found.tmuxServer, found.tmuxSocket)) {
    if (tmux->hasSession(found.tmuxName)) tmux->kill(found.tmuxName);
  }
  if (auto stored = store().session(found.id)) return *stored;
  return found;
}

}  // namespace zunta::session
