#pragma once
// The one object through which every change of a session goes, built over one opened store and one
// loaded configuration. Its three parts change for different reasons: the lifecycle (create, start,
// stop, edits, resume, fork, delete), the status machine (transitions, events, dependents,
// reconciliation) and the project resolution. What a process adds to them (the change signal,
// notifications, teams) comes in the wiring, given once at construction. It keeps nothing between
// calls: the database, the tmux server and files hold all state.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "config/zunta_config.h"
#include "foundation/paths.h"
#include "session/input_readiness.h"
#include "session/launch_contributor.h"
#include "session/project_resolver.h"
#include "session/session_lifecycle.h"
#include "session/session_observer.h"
#include "session/session_requests.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/zunta_store.h"

namespace zunta::session {

// What a process plugs into its session services: the programs they drive, the observers told of
// every change (in this order) and what the teams add to a launch.
struct SessionWiring {
  SessionTools tools;
  std::vector<std::shared_ptr<SessionObserver>> observers;
  std::shared_ptr<LaunchContributor> launch = std::make_shared<LaunchContributor>();
  // How typing into a session's pane waits for its agent.
  InputWait input;
};

// A service's configuration: given loaded, or loaded by `load` at its first use (once, whichever
// thread asks first); a failure of `load` is thrown to that use and the next one tries again.
class ServiceConfig {
 public:
  explicit ServiceConfig(config::ZuntaConfig loaded) : config_(std::move(loaded)) {}
  explicit ServiceConfig(std::function<config::ZuntaConfig()> load) : load_(std::move(load)) {}
  const config::ZuntaConfig& get() const;

 private:
  mutable std::mutex lock_;
  mutable std::optional<config::ZuntaConfig> config_;
  std::function<config::ZuntaConfig()> load_;
};

class SessionService final {
 public:
  using NewSession = session::NewSession;
  using StartMode = session::StartMode;

  // Copies of a store share its connection pool.
  SessionService(store::ZuntaStore store, config::ZuntaConfig config, SessionWiring wiring);
  // The configuration loaded only when something asks for it.
  SessionService(store::ZuntaStore store, std::function<config::ZuntaConfig()> loadConfig,
                 SessionWiring wiring);
  SessionService(const SessionService&) = delete;
  SessionService& operator=(const SessionService&) = delete;

  const store::ZuntaStore& store() const { return store_; }
  const config::ZuntaConfig& config() const { return config_.get(); }
  const foundation::ZuntaPaths& paths() const { return store_.paths(); }
  const SessionTools& tools() const { return wiring_.tools; }
  LaunchContributor& launchContributor() const { return *wiring_.launch; }
  // For another service of the same process (a detached thread's own).
  const SessionWiring& wiring() const { return wiring_; }

  SessionLifecycle& lifecycle() { return lifecycle_; }
  SessionStatusMachine& status() { return status_; }
  ProjectResolver& projects() { return projects_; }

  // What the parts and the producers tell the observers.
  void changed() const;
  void statusChanged(const StatusChange& change);

 private:
  store::ZuntaStore store_;
  ServiceConfig config_;
  SessionWiring wiring_;
  SessionLifecycle lifecycle_{*this};
  SessionStatusMachine status_{*this};
  ProjectResolver projects_{*this};
};

}  // namespace zunta::session
