/*
 * Applies status changes to stored sessions and carries out what follows from them. A change is
 * decided inside one store write that saves the row together with its event; the change signal,
 * the user's notification, the team's turn record and the start of dependents come after that
 * write. Dependents re-enter the same path: a queued child is claimed by moving it to starting,
 * then started, and a failed start becomes that child's own transition to error.
 */
#include <set>

#include "foundation/change_notifier.h"
#include "foundation/user_notifier.h"
#include "foundation/zunta_error.h"
#include "session/session_service.h"
#include "session/session_support.h"

namespace zunta::session {
namespace {

using store::SessionStatus;

bool finishing(SessionStatus s) {
  return s == SessionStatus::stopped || s == SessionStatus::exited || s == SessionStatus::error;
}

// Statuses that hand a team member's turn back. Stopped and error are left out, so neither counts
// as a return.
bool returnsTurn(SessionStatus s) {
  return s == SessionStatus::waiting || s == SessionStatus::review || s == SessionStatus::idle ||
         s == SessionStatus::exited;
}

// Reports an agent's output watcher or hooks make; they never undo a stop by the user.
bool isAgentReport(const std::string& kind) {
  return kind == "hook" || kind == "watch";
}

}  // namespace

void SessionService::transition(const std::string& id, SessionStatus status, const std::string& kind,
                                const std::optional<std::string>& detail, std::optional<int> exitCode) {
  const auto now = detail::now();
  // The lambda answers the row only when the status itself moved; a refused, repeated or
  // detail-only report answers nullopt and ends the method after the signal.
  std::optional<store::Session> changed =
      store_.write([&](store::WriteTransaction& tx) -> std::optional<store::Session> {
        auto session = tx.session(id);
        if (!session) return std::nullopt;
        const SessionStatus stored = session->status;
        // An exit reported after the stop, say error with code 1, would otherwise turn a
        // deliberate stop into a failure.
        if (stored == SessionStatus::stopped) {
          if (kind == "exit" && (status == SessionStatus::exited || status == SessionStatus::error))
            return std::nullopt;
          if (isAgentReport(kind)) return std::nullopt;
        }
        // An exact repeat writes neither row nor event. An exit code makes the report count even
        // when status and detail are unchanged, so that the code is stored.
        if (status == stored && !exitCode && detail == session->statusDetail) return std::nullopt;

        session->status = status;
        session->statusDetail = detail;
        session->updatedAt = now;
        // A new detail alone leaves this stamp: a session waiting with another question keeps the
        // moment its waiting began.
        if (status != stored) session->statusChangedAt = now;
        if (exitCode) session->exitCode = *exitCode;
        if (finishing(status)) session->finishedAt = now;
        tx.update(*session);
        auto event = store::SessionEvent::create(id, kind, status, detail, now);
        tx.insert(event);
        if (status == stored) return std::nullopt;
        return session;
      });
  foundation::ChangeNotifier::post();
  if (!changed) return;

  const store::Session& session = *changed;
  if (status == SessionStatus::error) {
    // With neither detail nor exit code the body reads "código -1".
    std::string body = detail ? *detail : "código " + std::to_string(exitCode ? *exitCode : -1);
    foundation::UserNotifier::notify(session.name + " falhou", body, paths());
  } else if (status == SessionStatus::review) {
    foundation::UserNotifier::notify(session.name + " terminou", "Pronto para revisar", paths());
  } else if (status == SessionStatus::waiting) {
    foundation::UserNotifier::notify(session.name + " está esperando você", detail ? *detail : session.agent,
                                     paths());
  }
  // A reconcile or a stop is not the agent finishing its work, so it records no returned turn even
  // when the status would qualify.
  if (session.teamId && returnsTurn(status) && kind != "reconcile" && kind != "stop") {
    teams_->recordMemberTurnReturn(id);
  }
  // Kept outside the write above, since claiming and starting children makes writes of their own.
  if (store::releasesDependents(status)) startDependents(id);
}

void SessionService::record(const std::string& id, const std::string& kind,
                            const std::optional<std::string>& detail) {
  const auto now = detail::now();
  store_.write([&](store::WriteTransaction& tx) {
    auto event = store::SessionEvent::create(id, kind, std::nullopt, detail, now);
    tx.insert(event);
  });
}

void SessionService::setNativeId(const std::string& id, const std::string& nativeId) {
  const auto now = detail::now();
  store_.write([&](store::WriteTransaction& tx) {
    tx.execute("UPDATE session SET nativeId = ?, updatedAt = ? WHERE id = ?", {nativeId, now, id});
  });
  foundation::ChangeNotifier::post();
}

// Test and change share one write: of two callers releasing the same child, the first finds it
// queued and gets true, the second finds it starting and gets false. Only a true answer entitles
// the caller to start it.
bool SessionService::claimQueued(const std::string& id, const StartMode& mode) {
  const auto now = detail::now();
  const bool claimed = store_.write([&](store::WriteTransaction& tx) {
    auto session = tx.session(id);
    if (!session || session->status != SessionStatus::queued) return false;
    session->status = SessionStatus::starting;
    session->statusDetail = std::nullopt;
    session->updatedAt = now;
    session->statusChangedAt = now;
    tx.update(*session);
    auto event =
        store::SessionEvent::create(id, mode.eventKind(), SessionStatus::starting, std::nullopt, now);
    tx.insert(event);
    return true;
  });
  if (claimed) foundation::ChangeNotifier::post();
  return claimed;
}

void SessionService::startDependents(const std::string& parentId) {
  std::optional<store::Session> parent;
  try {
    parent = store_.session(parentId);
  } catch (const std::exception&) {
    // no parent to hand over from
  }
  const auto children = store_.read([&](store::ReadTransaction& tx) {
    return tx.fetch<store::Session>("SELECT * FROM session WHERE dependsOn = ? AND status = ?",
                                    {parentId, SessionStatus::queued});
  });
  for (const store::Session& child : children) {
    try {
      std::optional<std::string> prompt;
      if (parent) prompt = teams_->handoffPromptForDependent(*parent, child);
      // Chosen before the claim, because the claim's event takes its kind from the mode.
      const StartMode mode = prompt ? StartMode::handoff(*prompt) : StartMode::fresh();
      // Another producer may have released the same child a moment ago: only the claimer starts it.
      if (!claimQueued(child.id, mode)) continue;
      // Read again so that start gets the row as claimed, not the queued copy from the list.
      auto claimed = store_.session(child.id);
      if (!claimed) continue;
      start(*claimed, mode);
    } catch (const std::exception& failure) {
      try {
        transition(child.id, SessionStatus::error, "start-failed", std::string(failure.what()), std::nullopt);
      } catch (...) {
        // one child's failure never stops the others
      }
    }
  }
}

void SessionService::setDependency(const std::string& id, const std::optional<std::string>& parent) {
  if (parent) {
    // The database refuses a dependency on a session that does not exist: say so plainly.
    if (!store_.session(*parent)) throw foundation::ZuntaError::notFound("sessão " + *parent);
    std::set<std::string> visited;
    std::string current = *parent;
    // Walks up from the new parent. If B depends on A, giving A the parent B visits B, then A, and
    // throws. The visited set ends the walk when stored links already loop without passing through
    // this session.
    while (visited.insert(current).second) {
      if (current == id) throw foundation::ZuntaError::invalid("Isso criaria uma dependência circular");
      auto session = store_.session(current);
      if (!session || !session->dependsOn) break;
      current = *session->dependsOn;
    }
  }
  update(id, [&](store::Session& s) { s.dependsOn = parent; });

  auto session = store_.session(id);
  if (!session || session->status != SessionStatus::queued) return;
  if (parent) {
    auto parentSession = store_.session(*parent);
    // A parent that has not released yet will start this session through its own transition. One
    // that already has may not transition again, so the start happens here.
    if (parentSession && !store::releasesDependents(parentSession->status)) return;
  }
  if (!claimQueued(id, StartMode::fresh())) return;
  if (auto claimed = store_.session(id)) start(*claimed, StartMode::fresh());
}

}  // namespace zunta::session
