#include <algorithm>
#include <map>
#include <set>

#include "foundation/zunta_error.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/session_views.h"
#include "store/zunta_store.h"

namespace zunta::session {

SessionStatusMachine::ServerQuestion::ServerQuestion(const SessionTools& tools, const std::string& server) {
  // Where tmux could not tell, the server's sessions stay as they are (a failing tmux must not stop
  // sessions whose agents still run).
  auto tmux = tools.tmux(server);
  if (!tmux) {
    answer_ = ServerSessions{std::nullopt, foundation::ZuntaError::tmuxMissing().what()};
    return;
  }
  try {
    listing_.emplace(tmux->startListSessions());
  } catch (const std::exception& failure) {
    answer_ = ServerSessions{std::nullopt, failure.what()};
  }
}

const SessionStatusMachine::ServerSessions& SessionStatusMachine::ServerQuestion::answer() {
  if (answer_) return *answer_;
  try {
    auto listed = listing_->finish();
    answer_ = ServerSessions{
        std::set<std::string>(std::make_move_iterator(listed.begin()), std::make_move_iterator(listed.end())),
        std::nullopt};
  } catch (const std::exception& failure) {
    answer_ = ServerSessions{std::nullopt, failure.what()};
  }
  return *answer_;
}

std::optional<std::string> SessionStatusMachine::reconcile(std::chrono::seconds startingGrace) {
  return reconcile(nullptr, {}, startingGrace).unanswered;
}

SessionStatusMachine::Reconciliation SessionStatusMachine::reconcile(
    const std::function<void()>& meanwhile, std::map<std::string, ServerQuestion> asked,
    std::chrono::seconds startingGrace) {
  // Only live sessions can have lost their tmux session: the others are not even read.
  const std::vector<store::LiveSession> live =
      store().read([](store::ReadTransaction& tx) { return tx.liveSessions(); });
  // Each server once, all at the same time: tmux's start is most of the wait, and what `meanwhile`
  // does fits in it.
  std::vector<std::pair<std::string, ServerQuestion>> questions;
  for (const auto& session : live) {
    const auto& server = session.tmuxServer;
    if (std::any_of(questions.begin(), questions.end(), [&](const auto& q) { return q.first == server; }))
      continue;
    auto early = asked.find(server);
    if (early != asked.end())
      questions.emplace_back(server, std::move(early->second));
    else
      questions.emplace_back(server, ServerQuestion(tools(), server));
  }
  if (meanwhile) meanwhile();
  Reconciliation done;
  std::map<std::string, std::optional<std::set<std::string>>> running;
  for (auto& [server, question] : questions) {
    const ServerSessions& answer = question.answer();
    running[server] = answer.names;
    if (answer.failure) done.unanswered = answer.failure;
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
    ++done.stopped;
  }
  return done;
}

void SessionStatusMachine::markSeen(const std::string& id) {
  auto session = store().session(id);
  const auto now = detail::now();
  store().write([&](store::WriteTransaction& tx) { tx.setSeenAt(id, now); });
  if (session && session->status == store::SessionStatus::review) {
    transition(id, store::SessionStatus::idle, store::EventKind::seen, std::nullopt, std::nullopt);
  } else {
    changed();
  }
}

}  // namespace zunta::session
