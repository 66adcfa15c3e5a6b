#include <map>
#include <set>

#include "foundation/zunta_error.h"
#include "session/session_service.h"
#include "session/session_support.h"

namespace zunta::session {

std::optional<std::string> SessionStatusMachine::reconcile(std::chrono::seconds startingGrace) {
  // Only live sessions can have lost their tmux session: the others are not even read.
  const std::vector<store::LiveSession> live =
      service_.store().read([](store::ReadTransaction& tx) { return tx.liveSessions(); });

  // By tmux server, each asked once; none where tmux could not tell, whose sessions stay as they are
  // (a failing tmux must not stop sessions whose agents still run).
  std::map<std::string, std::optional<std::set<std::string>>> running;
  std::optional<std::string> unanswered;
  for (const auto& session : live) {
    if (running.contains(session.tmuxServer)) continue;
    auto& names = running[session.tmuxServer];
    auto tmux = service_.tools().tmux(session.tmuxServer);
    if (!tmux) {
      unanswered = foundation::ZuntaError::tmuxMissing().what();
      continue;
    }
    try {
      auto listed = tmux->listSessionsForSure();
      names.emplace(std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    } catch (const std::exception& failure) {
      unanswered = failure.what();
    }
  }

  const auto now = detail::now();
  for (const auto& session : live) {
    const auto& names = running[session.tmuxServer];
    if (!names || names->contains(session.tmuxName)) continue;
    // A start in progress has written its status but its tmux session may not be there yet.
    if (session.status == store::SessionStatus::starting && now - session.statusChangedAt < startingGrace)
      continue;
    transition(session.id, store::SessionStatus::stopped, store::EventKind::reconcile,
               std::string("sessão tmux não existe mais"), std::nullopt);
  }
  return unanswered;
}

void SessionStatusMachine::markSeen(const std::string& id) {
  auto session = service_.store().session(id);
  const auto now = detail::now();
  service_.store().write([&](store::WriteTransaction& tx) { tx.setSeenAt(id, now); });
  if (session && session->status == store::SessionStatus::review) {
    transition(id, store::SessionStatus::idle, store::EventKind::seen, std::nullopt, std::nullopt);
  } else {
    service_.changed();
  }
}

}  // namespace zunta::session
