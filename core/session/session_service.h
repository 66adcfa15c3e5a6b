#pragma once
// The one object through which every change of a session goes, built over one opened store and one
// loaded configuration. Its three parts change for different reasons: the lifecycle (create, start,
// stop, edits, resume, fork, delete; session_lifecycle.h), the status machine (transitions, events,
// dependents, reconciliation; status_machine.h) and the project resolution (project_resolver.h). What a
// process adds to them (the change signal, notifications, teams) comes in the wiring
// (session_wiring.h), given once at construction. It keeps nothing between calls: the database, the
// tmux server and files hold all state. Users include the parts they call.
#include <functional>
#include <memory>

#include "session/service_names.h"

namespace zunta::session {

class SessionService final {
 public:
  using NewSession = session::NewSession;
  using StartMode = session::StartMode;

  // Copies of a store share its connection pool.
  SessionService(store::ZuntaStore store, config::ZuntaConfig config, SessionWiring wiring);
  // The configuration loaded only when something asks for it.
  SessionService(store::ZuntaStore store, std::function<config::ZuntaConfig()> loadConfig,
                 SessionWiring wiring);
  ~SessionService();
  SessionService(const SessionService&) = delete;
  SessionService& operator=(const SessionService&) = delete;

  const store::ZuntaStore& store() const;
  const config::ZuntaConfig& config() const;
  const foundation::ZuntaPaths& paths() const;
  const SessionTools& tools() const;
  LaunchContributor& launchContributor() const;
  // For another service of the same process (a detached thread's own).
  const SessionWiring& wiring() const;

  SessionLifecycle& lifecycle();
  SessionStatusMachine& status();
  ProjectResolver& projects();

  // What the parts and the producers tell the observers.
  void changed() const;
  void statusChanged(const StatusChange& change);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zunta::session
