/*
 * Decides and stores session status changes, then tells the rest of the program. A change fetches
 * the row inside a write, tests whether it may move, and lets one shared helper write the row and
 * its event together; changed() follows the write, and statusChanged() only a real move. The entry
 * points differ in their guard: a report may not undo a stop, an owed report also needs the row to
 * stand where it stood, a start refuses a session being deleted, and a mend accepts only a stop
 * made by the reconciliation. Plain events and the conversation id bypass these guards.
 */
#include "session/status_machine.h"

#include "foundation/platform.h"
#include "foundation/zunta_error.h"
#include "session/session_observer.h"
#include "session/session_support.h"
#include "store/event_record.h"
#include "store/record_types.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using store::EventKind;
using store::SessionStatus;

bool finishing(SessionStatus s) {
  return s == SessionStatus::stopped || s == SessionStatus::exited || s == SessionStatus::error;
}

// Reports an agent's output watcher or hooks make; they never undo a stop by the user.
bool isAgentReport(EventKind kind) {
  return kind == EventKind::hook || kind == EventKind::watch;
}

// The change of a row fetched in `tx`, with its event; answers the status it had when that changed.
std::optional<SessionStatus> apply(store::WriteTransaction& tx, store::Session& session, SessionStatus status,
                                   EventKind kind, const std::optional<std::string>& detail,
                                   std::optional<int> exitCode, store::TimePoint now) {
  // Kept before the row is overwritten: it decides whether the status really moves and is what
  // observers get as the previous status.
  const SessionStatus stored = session.status;
  // With an exit code the report is written even if status and detail match, since the code may be
  // new to the row.
  if (status == stored && !exitCode && detail == session.statusDetail) return std::nullopt;
  session.status = status;
  session.statusDetail = detail;
  session.updatedAt = now;
  // Moving from working to working with another detail refreshes updatedAt alone, so this stamp
  // still tells when the status began.
  if (status != stored) session.statusChangedAt = now;
  if (exitCode) session.exitCode = *exitCode;
  if (finishing(status)) session.finishedAt = now;
  tx.update(session);
  auto event = store::SessionEvent::create(session.id, kind, status, detail, now);
  tx.insert(event);
  // Callers treat two cases alike: nothing was written, or only the detail or exit code was.
  if (status == stored) return std::nullopt;
  return stored;
}

}  // namespace

void SessionStatusMachine::transition(const std::string& id, SessionStatus status, EventKind kind,
                                      const std::optional<std::string>& detail, std::optional<int> exitCode) {
  transitionWhere(id, nullptr, status, kind, detail, exitCode);
}

void SessionStatusMachine::transitionFrom(const std::string& id, const Stored& since, SessionStatus status,
                                          EventKind kind, const std::optional<std::string>& detail) {
  transitionWhere(id, &since, status, kind, detail, std::nullopt);
}

void SessionStatusMachine::transitionWhere(const std::string& id, const Stored* since, SessionStatus status,
                                           EventKind kind, const std::optional<std::string>& detail,
                                           std::optional<int> exitCode) {
  const auto now = detail::now();
  std::optional<SessionStatus> previous;
  std::optional<store::Session> moved =
      store().write([&](store::WriteTransaction& tx) -> std::optional<store::Session> {
        auto session = tx.session(id);
        if (!session) return std::nullopt;
        // The detail counts too: a report owed since waiting with one question is dropped once the
        // row is waiting with another, because something newer was reported.
        if (since && (session->status != since->status || session->statusDetail != since->detail))
          return std::nullopt;
        // Tested on the row inside the write, so a stop stored just before this report is seen. An
        // exit with error and code 1 that trails the stop then leaves it as it is.
        if (session->status == SessionStatus::stopped) {
          if (kind == EventKind::exit && (status == SessionStatus::exited || status == SessionStatus::error))
            return std::nullopt;
          if (isAgentReport(kind)) return std::nullopt;
        }
        // Leaves the lambda through the outer variable, so previous holds a value whenever moved
        // does; the StatusChange below relies on that.
        previous = apply(tx, *session, status, kind, detail, exitCode, now);
        if (!previous) return std::nullopt;
        return session;
      });
  changed();
  if (moved) statusChanged(StatusChange{*moved, *previous, kind, exitCode});
}

void SessionStatusMachine::claimStart(const std::string& id, EventKind kind) {
  const auto now = detail::now();
  std::optional<SessionStatus> previous;
  std::optional<store::Session> moved = store().write([&](store::WriteTransaction& tx) {
    auto session = tx.session(id);
    // Throwing inside the write leaves row and event unwritten and skips the signals, so the
    // caller learns of the refusal before it starts anything.
    if (!session) throw foundation::ZuntaError::notFound("sessão " + id);
    if (detail::deletedElsewhere(tx, id))
      throw foundation::ZuntaError::invalid("A sessão " + session->name + " está sendo apagada.");
    previous = apply(tx, *session, SessionStatus::starting, kind, std::nullopt, std::nullopt, now);
    return session;
  });
  changed();
  // The row is returned in every case here, so previous is what tells a move: it is empty when the
  // session already was starting without a detail.
  if (previous) statusChanged(StatusChange{*moved, *previous, kind, std::nullopt});
}

void SessionStatusMachine::mendReconciledStop(const std::string& id, const std::string& socket) {
  const auto now = detail::now();
  std::optional<SessionStatus> previous;
  std::optional<store::Session> moved =
      store().write([&](store::WriteTransaction& tx) -> std::optional<store::Session> {
        auto session = tx.session(id);
        // Both must match: stopped with another detail is a stop of another origin, which a living
        // tmux session does not undo.
        if (!session || session->status != SessionStatus::stopped ||
            session->statusDetail != detail::kTmuxSessionGone)
          return std::nullopt;
        // A session that was working before the reconciliation goes back to working with its old
        // detail; one whose earlier status is unknown or not live becomes idle without a detail.
        SessionStatus status = SessionStatus::idle;
        std::optional<std::string> before;
        if (auto earlier = tx.statusBeforeReconcile(id);
            earlier && earlier->status && store::isLive(*earlier->status)) {
          status = *earlier->status;
          before = earlier->detail;
        }
        if (!session->tmuxSocket) {
          // Set on the fetched copy as well, since that copy goes on to the update in apply and to
          // the observers.
          session->tmuxSocket = socket;
          tx.setTmuxSocket(id, socket, foundation::platform::bootId());
        }
        previous = apply(tx, *session, status, EventKind::reconcile, before, std::nullopt, now);
        return session;
      });
  changed();
  if (moved && previous) statusChanged(StatusChange{*moved, *previous, EventKind::reconcile, std::nullopt});
}

void SessionStatusMachine::record(const std::string& id, EventKind kind,
                                  const std::optional<std::string>& detail) {
  const auto now = detail::now();
  store().write([&](store::WriteTransaction& tx) {
    auto event = store::SessionEvent::create(id, kind, std::nullopt, detail, now);
    tx.insert(event);
  });
}

void SessionStatusMachine::recordHookEvent(const std::string& id, const std::string& event) {
  const auto now = detail::now();
  store().write([&](store::WriteTransaction& tx) {
    auto row = store::SessionEvent::create(id, store::hookEventKind(event), std::nullopt, std::nullopt, now);
    tx.insert(row);
  });
}

void SessionStatusMachine::setNativeId(const std::string& id, const std::string& nativeId) {
  const auto now = detail::now();
  // Leaves no event and does not touch the status. When the write throws, the signal is skipped
  // and StartRecord, which catches the exception, keeps the id to try again.
  store().write([&](store::WriteTransaction& tx) { tx.setNativeId(id, nativeId, now); });
  changed();
}

}  // namespace zunta::session
