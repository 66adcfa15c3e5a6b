#pragma once
// What happens to sessions, told to the observers a process wires into its session service (the
// change signal, desktop notifications, the release of dependents, the teams). They are called in the
// order given, on the thread of the producer, after its write has committed; an observer's failure
// reaches the producer, so the observers that must not fail catch their own.
#include <optional>
#include <string>

#include "store/event_kind.h"
#include "store/record_types.h"
#include "store/session_record.h"
#include "store/session_status.h"

namespace zunta::session {

class SessionService;

// A transition that changed a session's status.
struct StatusChange {
  const store::Session& session;  // the row as the transition stored it
  store::SessionStatus previous;
  store::EventKind kind;
  std::optional<int> exitCode;  // as given to the transition (the row keeps an earlier one)

  store::SessionStatus status() const { return session.status; }
};

class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  // After every write that changed sessions or projects, and after every transition (also one that
  // wrote nothing).
  virtual void changed() {}
  // After a transition that changed a session's status; `service` is the one that made it.
  virtual void statusChanged(SessionService& service, const StatusChange& change) {}
};

}  // namespace zunta::session
