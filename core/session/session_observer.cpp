/*
 * Tells whether a status change gives the turn back to a team; reconcile and stop events never do,
 * whatever status they lead to.
 */
#include "session/session_observer.h"

namespace zunta::session {

bool StatusChange::returnsTeamTurn() const {
  using store::SessionStatus;
  const SessionStatus s = status();
  const bool turnReturn = s == SessionStatus::waiting || s == SessionStatus::review ||
                          s == SessionStatus::idle || s == SessionStatus::exited;
  return session.teamId && turnReturn && kind != store::EventKind::reconcile &&
         kind != store::EventKind::stop;
}

}  // namespace zunta::session
