#include "teams/team_service.h"

#include "session/session_service.h"
#include "session/session_wiring.h"

namespace zunta::teams {

TeamService::TeamService(session::SessionService& service)
    : service_(service), timing_{service.wiring().input} {}

const store::ZuntaStore& TeamService::store() const {
  return service_.store();
}

const config::ZuntaConfig& TeamService::config() const {
  return service_.config();
}

void TeamService::changed() const {
  service_.changed();
}

}  // namespace zunta::teams
