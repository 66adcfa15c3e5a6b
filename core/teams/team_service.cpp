/*
 * Takes the delegation's input wait from the session service's wiring at construction.
 */
#include "teams/team_service.h"

#include "session/session_wiring.h"

namespace zunta::teams {

TeamService::TeamService(session::SessionService& service) : ServicePart(service), timing_{wiring().input} {}

}  // namespace zunta::teams
