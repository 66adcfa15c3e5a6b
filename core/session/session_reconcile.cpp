#include <future>
#include <map>
#include <set>

#include "foundation/zunta_error.h"
#include "session/session_service.h"
#include "session/session_support.h"

namespace zunta::session {
namespace {

// The sessions each tmux server runs; none for a server whose tmux could not tell.
struct Answers {
  std::map<std::string, std::optional<std::set<std::string>>> running;
  std::optional<std::string> unanswered;
};

// Each server asked once; where tmux could not tell, its sessions stay as they are (a failing tmux
// must not stop sessions whose agents still run).
Answers ask(const SessionTools& tools, const std::vector<store::LiveSession>& live) {
  Answers answers;
  for (const auto& session : live) {
    if (answers.running.contains(session.tmuxServer)) continue;
    auto& names = answers.running[session.tmuxServer];
    auto tmux = tools.tmux(session.tmuxServer);
    if (!tmux) {
      answers.unanswered = foundation::ZuntaError::tmuxMissing().what();
      continue;
    }
    try {
      auto listed = tmux->listSessionsForSure();
      names.emplace(std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end()));
    } catch (const std::exception& failure) {
      answers.unanswered = failure.what();
    }
  }
  return answers;
}

}  // namespace

std::optional<std::string> SessionStatusMachine::reconcile(std::chrono::seconds startingGrace) {
  return reconcile(nullptr, startingGrace).unanswered;
}

SessionStatusMachine::Reconciliation SessionStatusMachine::reconcile(const std::function<void()>& meanwhile,
                                                                     std::chrono::seconds startingGrace) {
  // Only live sessions can have lost their tmux session: the others are not even read.
  const std::vector<store::LiveSession> live =
      service_.store().read([](store::ReadTransaction& tx) { return tx.liveSessions(); });
  // tmux's start is most of the wait: what `meanwhile` does fits in it.
  auto asked = std::async(live.empty() ? std::launch::deferred : std::launch::async,
                          [&] { return ask(service_.tools(), live); });
  if (meanwhile) meanwhile();
  Answers answers = asked.get();

  Reconciliation done{answers.unanswered, 0};
  const auto now = detail::now();
  for (const auto& session : live) {
    const auto& names = answers.running[session.tmuxServer];
    if (!names || names->contains(session.tmuxName)) continue;
    // A start in progress has written its status but its tmux session may not be there yet.
    if (session.status == store::SessionStatus::starting && now - session.statusChangedAt < startingGrace)
      continue;
    transition(session.id, store::SessionStatus::stopped, store::EventKind::reconcile,
               std::string("sessão tmux não existe mais"), std::nullopt);
    ++done.stopped;
  }
  return done;
}

void SessionStatusMachine::markSeen(const std::string& id) {
  auto session = service_.store().session(id);
  const auto now = detail::now();
  service_.store().write([&](store::WriteTransaction& tx) {
    tx.execute("UPDATE session SET seenAt = ? WHERE id = ?", {now, id});
  });
  if (session && session->status == store::SessionStatus::review) {
    transition(id, store::SessionStatus::idle, store::EventKind::seen, std::nullopt, std::nullopt);
  } else {
    service_.changed();
  }
}

}  // namespace zunta::session
