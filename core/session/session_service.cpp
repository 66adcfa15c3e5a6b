#include "session/session_service.h"

namespace zunta::session {

const config::ZuntaConfig& ServiceConfig::get() const {
  std::lock_guard guard(lock_);
  if (!config_) config_ = load_();
  return *config_;
}

SessionService::SessionService(store::ZuntaStore store, config::ZuntaConfig config, SessionWiring wiring)
    : store_(std::move(store)), config_(std::move(config)), wiring_(std::move(wiring)) {
  if (!wiring_.launch) wiring_.launch = std::make_shared<LaunchContributor>();
}

SessionService::SessionService(store::ZuntaStore store, std::function<config::ZuntaConfig()> loadConfig,
                               SessionWiring wiring)
    : store_(std::move(store)), config_(std::move(loadConfig)), wiring_(std::move(wiring)) {
  if (!wiring_.launch) wiring_.launch = std::make_shared<LaunchContributor>();
}

SessionService::~SessionService() = default;

void SessionService::changed() const {
  for (const auto& observer : wiring_.observers) observer->changed();
}

void SessionService::statusChanged(const StatusChange& change) {
  for (const auto& observer : wiring_.observers) observer->statusChanged(*this, change);
}

}  // namespace zunta::session
