#pragma once
// The session engine's own observers, and the wiring that puts them around what sits above the engine;
// every process wires its services so (core/teams/composition.h), and the tests with stand-ins.
#include <memory>
#include <vector>

#include "session/input_wait.h"
#include "session/session_observer.h"
#include "session/session_tools.h"
#include "session/session_wiring.h"

namespace zunta::session {

// Posts the change notification that front ends listen for, on the session bus of the host's environment.
class ChangeSignal final : public SessionObserver {
 public:
  explicit ChangeSignal(foundation::Host host) : host_(std::move(host)) {}
  void changed() override;

 private:
  foundation::Host host_;
};

// Shows a desktop notification through the host when a session fails, finishes or waits for the user;
// a notification that cannot be shown is ignored.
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

// The host's tools; the observers in this order: the change signal, desktop notifications, `above` (the
// teams) in their order, the release of dependents; and what `launch` adds to a start.
SessionWiring engineWiring(SessionTools tools, std::vector<std::shared_ptr<SessionObserver>> above = {},
                           std::shared_ptr<LaunchContributor> launch = nullptr, InputWait input = {});

}  // namespace zunta::session
