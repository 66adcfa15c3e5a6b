#pragma once
// The session engine's own observers, which every process wires in (see core/teams/composition.h).
#include "session/session_observer.h"

namespace zunta::session {

// Posts the change notification that front ends listen for.
class ChangeSignal final : public SessionObserver {
 public:
  void changed() override;
};

// Shows a desktop notification when a session fails, finishes or waits for the user; a notification
// that cannot be shown is ignored.
class DesktopNotifications final : public SessionObserver {
 public:
  void statusChanged(SessionService& service, const StatusChange& change) override;
};

// Starts the queued sessions that wait for one that reached review, idle, stopped or exited; a
// parent in error releases nobody. Failing to read the children is thrown to the producer.
class DependentsRelease final : public SessionObserver {
 public:
  void statusChanged(SessionService& service, const StatusChange& change) override;
};

}  // namespace zunta::session
