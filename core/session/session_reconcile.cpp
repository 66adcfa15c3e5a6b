#include <algorithm>
#include <map>
#include <set>

#include "foundation/platform.h"
#include "foundation/tmux.h"
#include "foundation/zunta_error.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/session_views.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session {

SessionStatusMachine::ServerQuestion::ServerQuestion(const SessionTools& tools, const std::string& server,
                                                     const std::optional<std::string>& socket) {
  // Where tmux could not tell, the server's sessions stay as they are (a failing tmux must not stop
  // sessions whose agents still run).
  auto tmux = tools.tmux(server, socket);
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
    answer_ = ServerSessions{std::set<std::string>(std::make_move_iterator(listed.names.begin()),
                                                   std::make_move_iterator(listed.names.end())),
                             std::nullopt, listed.server == foundation::TmuxSessions::Server::noSocket};
  } catch (const std::exception& failure) {
    answer_ = ServerSessions{std::nullopt, failure.what()};
  }
  return *answer_;
}

std::optional<std::string> SessionStatusMachine::reconcile(std::chrono::seconds startingGrace) {
  return reconcile(nullptr, {}, startingGrace).unanswered;
}

namespace {

using Questions = std::vector<std::pair<std::string, SessionStatusMachine::ServerQuestion>>;

SessionStatusMachine::ServerQuestion* questionAt(Questions& questions, const std::string& socket) {
  for (auto& [asked, question] : questions)
    if (asked == socket) return &question;
  return nullptr;
}

}  // namespace

SessionStatusMachine::Reconciliation SessionStatusMachine::reconcile(
    const std::function<void()>& meanwhile, std::map<std::string, ServerQuestion> asked,
    std::chrono::seconds startingGrace) {
  // Only live sessions can have lost their tmux session, and only those the reconciliation stopped
  // can be found again: the others are not even read.
  const auto [live, stopped] = store().read([](store::ReadTransaction& tx) {
    return std::pair(tx.liveSessions(), tx.sessionsStoppedByReconcile());
  });
  // A session lives on the socket its start recorded; one that never recorded it, where this
  // process's tmux finds its server.
  std::map<std::string, std::string> byName;  // each server's, found once
  auto socketOf = [&](const store::LiveSession& session) -> std::string {
    if (session.tmuxSocket) return *session.tmuxSocket;
    auto known = byName.find(session.tmuxServer);
    if (known == byName.end())
      known =
          byName.emplace(session.tmuxServer, foundation::Tmux::socketPath(tools().host(), session.tmuxServer))
              .first;
    return known->second;
  };
  // Each server once, all at the same time: tmux's start is most of the wait, and what `meanwhile`
  // does fits in it. A server only stopped sessions may still have is asked only when it listens.
  Questions questions;
  std::set<std::string> silent;  // sockets found not listening, each tried once
  auto ask = [&](const store::LiveSession& session, bool onlyListening) {
    const std::string socket = socketOf(session);
    if (questionAt(questions, socket) || silent.contains(socket)) return;
    if (auto early = asked.find(socket); early != asked.end()) {
      questions.emplace_back(socket, std::move(early->second));
      asked.erase(early);
    } else if (!onlyListening || foundation::Tmux::listens(socket)) {
      questions.emplace_back(socket, ServerQuestion(tools(), session.tmuxServer, session.tmuxSocket));
    } else {
      silent.insert(socket);
    }
  };
  for (const auto& session : live) ask(session, false);
  for (const auto& session : stopped) ask(session, true);
  if (meanwhile) meanwhile();

  Reconciliation done;
  std::optional<std::optional<std::string>> boot;          // read once, when first needed
  std::vector<std::pair<std::string, std::string>> found;  // sessions alive on a socket they never recorded
  const auto now = detail::now();
  for (const auto& session : live) {
    const std::string socket = socketOf(session);
    const ServerSessions& answer = questionAt(questions, socket)->answer();
    if (!answer.names) {
      done.unanswered = answer.failure;
      continue;
    }
    if (answer.names->contains(session.tmuxName)) {
      if (!session.tmuxSocket) found.emplace_back(session.id, socket);
      continue;
    }
    // No socket at all where the session's server listened: gone with a reboot, or out of this
    // process's sight (another /tmp); only a boot since tells the two apart.
    if (answer.socketMissing && session.tmuxSocket && session.tmuxSocketBoot) {
      if (!boot) boot = foundation::platform::bootId();
      if (*boot == session.tmuxSocketBoot) {
        if (std::find(done.unseen.begin(), done.unseen.end(), socket) == done.unseen.end())
          done.unseen.push_back(socket);
        continue;
      }
    }
    // A start in progress has written its status but its tmux session may not be there yet.
    if (session.status == store::SessionStatus::starting && now - session.statusChangedAt < startingGrace)
      continue;
    transition(session.id, store::SessionStatus::stopped, store::EventKind::reconcile,
               std::string(detail::kTmuxSessionGone), std::nullopt);
    ++done.stopped;
  }
  if (!found.empty()) {
    if (!boot) boot = foundation::platform::bootId();
    store().write([&](store::WriteTransaction& tx) {
      for (const auto& [id, socket] : found) tx.setTmuxSocket(id, socket, *boot);
    });
  }
  for (const auto& session : stopped) {
    const std::string socket = socketOf(session);
    ServerQuestion* question = questionAt(questions, socket);
    if (!question) continue;
    const ServerSessions& answer = question->answer();
    if (!answer.names || !answer.names->contains(session.tmuxName)) continue;
    mendReconciledStop(session.id, socket);
    ++done.mended;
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
