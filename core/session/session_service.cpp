/*
 * Ties the session service together: one State owns the store, the configuration, the wiring and
 * the three parts, and each part is built with a reference to the service. Through that reference
 * the parts can reach the shared data and one another by the accessors here. Change signals go the
 * other way, out to the observers in the wiring.
 */
#include "session/session_service.h"

#include "session/launch_contributor.h"
#include "session/project_resolver.h"
#include "session/service_config.h"
#include "session/session_lifecycle.h"
#include "session/session_observer.h"
#include "session/session_wiring.h"
#include "session/status_machine.h"
#include "store/zunta_store.h"

namespace zunta::session {

// The lock is held while loading, so threads that ask together cause one load and share its
// result. If the load throws, nothing is kept and the next call tries again.
const config::ZuntaConfig& ServiceConfig::get() const {
  std::lock_guard guard(lock_);
  if (!config_) config_ = load_();
  return *config_;
}

// The parts are declared last, so they are built after the data and destroyed before it. While
// this constructor runs, the service's state_ is still null: a part's constructor must not call
// the service's accessors.
struct SessionService::State {
  // Config is either a finished configuration or the function that loads one; ServiceConfig takes
  // both.
  template <class Config>
  State(SessionService& service, store::ZuntaStore store, Config config, SessionWiring wiring)
      : store(std::move(store)),
        config(std::move(config)),
        wiring(std::move(wiring)),
        lifecycle(service),
        status(service),
        projects(service) {
    // The parameter of the same name has been moved from, hence this->. The default lets
    // launchContributor() dereference without a check.
    if (!this->wiring.launch) this->wiring.launch = std::make_shared<LaunchContributor>();
  }

  store::ZuntaStore store;
  ServiceConfig config;
  SessionWiring wiring;
  SessionLifecycle lifecycle;
  SessionStatusMachine status;
  ProjectResolver projects;
};

SessionService::SessionService(store::ZuntaStore store, config::ZuntaConfig config, SessionWiring wiring)
    : state_(std::make_unique<State>(*this, std::move(store), std::move(config), std::move(wiring))) {}

SessionService::SessionService(store::ZuntaStore store, std::function<config::ZuntaConfig()> loadConfig,
                               SessionWiring wiring)
    : state_(std::make_unique<State>(*this, std::move(store), std::move(loadConfig), std::move(wiring))) {}

// Defined here because unique_ptr can delete State only where the type is complete.
SessionService::~SessionService() = default;

const store::ZuntaStore& SessionService::store() const {
  return state_->store;
}
const config::ZuntaConfig& SessionService::config() const {
  return state_->config.get();
}
const foundation::ZuntaPaths& SessionService::paths() const {
  return state_->store.paths();
}
const SessionTools& SessionService::tools() const {
  return state_->wiring.tools;
}
LaunchContributor& SessionService::launchContributor() const {
  return *state_->wiring.launch;
}
const SessionWiring& SessionService::wiring() const {
  return state_->wiring;
}

SessionLifecycle& SessionService::lifecycle() {
  return state_->lifecycle;
}
SessionStatusMachine& SessionService::status() {
  return state_->status;
}
ProjectResolver& SessionService::projects() {
  return state_->projects;
}

// Observers run one after another on the caller's thread, so a slow one delays the caller.
void SessionService::changed() const {
  for (const auto& observer : state_->wiring.observers) observer->changed();
}

void SessionService::statusChanged(const StatusChange& change) {
  for (const auto& observer : state_->wiring.observers) observer->statusChanged(*this, change);
}

}  // namespace zunta::session
