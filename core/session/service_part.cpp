/*
 * Forwards what a part needs to the one SessionService it was built over. A part keeps only a
 * reference, so the service must outlive it, and each call asks the service afresh instead of
 * holding a copy.
 */
#include "session/service_part.h"

#include "session/session_service.h"

namespace zunta::session {

const store::ZuntaStore& ServicePart::store() const {
  return service_.store();
}
const config::ZuntaConfig& ServicePart::config() const {
  return service_.config();
}
const foundation::ZuntaPaths& ServicePart::paths() const {
  return service_.paths();
}
const SessionTools& ServicePart::tools() const {
  return service_.tools();
}
// Const here covers the reference, not the service behind it, so a const part can still hand out
// mutable collaborators.
LaunchContributor& ServicePart::launchContributor() const {
  return service_.launchContributor();
}
const SessionWiring& ServicePart::wiring() const {
  return service_.wiring();
}
SessionLifecycle& ServicePart::lifecycle() const {
  return service_.lifecycle();
}
SessionStatusMachine& ServicePart::status() const {
  return service_.status();
}
ProjectResolver& ServicePart::projects() const {
  return service_.projects();
}
void ServicePart::changed() const {
  service_.changed();
}
void ServicePart::statusChanged(const StatusChange& change) const {
  service_.statusChanged(change);
}

}  // namespace zunta::session
