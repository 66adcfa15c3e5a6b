#include <map>
#include <set>

#include "foundation/change_notifier.h"
#include "foundation/executable_locator.h"
#include "session/session_service.h"
#include "session/session_support.h"

namespace zunta::session {

void SessionService::reconcile(std::chrono::seconds startingGrace) {
  std::vector<store::Session> live = store_.sessions(true);
  std::erase_if(live, [](const store::Session& s) { return !store::isLive(s.status); });

  auto tmuxPath = foundation::ExecutableLocator::shared().locate("tmux");
  std::map<std::string, std::set<std::string>> running;  // by tmux server, each listed once
  for (const auto& session : live) {
    if (running.contains(session.tmuxServer)) continue;
    auto& names = running[session.tmuxServer];
    if (!tmuxPath) continue;
    for (auto& name : foundation::Tmux(*tmuxPath, session.tmuxServer).listSessions())
      names.insert(std::move(name));
  }

  const auto now = detail::now();
  for (const auto& session : live) {
    if (running[session.tmuxServer].contains(session.tmuxName)) continue;
    // A start in progress has written its status but its tmux session may not be there yet.
    if (session.status == store::SessionStatus::starting && now - session.statusChangedAt < startingGrace)
      continue;
    transition(session.id, store::SessionStatus::stopped, "reconcile",
               std::string("sessão tmux não existe mais"), std::nullopt);
  }
}

void SessionService::markSeen(const std::string& id) {
  auto session = store_.session(id);
  const auto now = detail::now();
  store_.write([&](store::WriteTransaction& tx) {
    tx.execute("UPDATE session SET seenAt = ? WHERE id = ?", {now, id});
  });
  if (session && session->status == store::SessionStatus::review) {
    transition(id, store::SessionStatus::idle, "seen", std::nullopt, std::nullopt);
  } else {
    foundation::ChangeNotifier::post();
  }
}

}  // namespace zunta::session
