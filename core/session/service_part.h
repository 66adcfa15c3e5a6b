#pragma once
// What is built over a session service (its own parts: the lifecycle, the status machine and the
// project resolution; the team service) reaches through it: the store, the configuration, the tools,
// the parts and the observers. Compiled once, so that their files need not see the service.
#include "session/service_names.h"

namespace zunta::session {

class ServicePart {
 protected:
  explicit ServicePart(SessionService& service) : service_(service) {}

  const store::ZuntaStore& store() const;
  const config::ZuntaConfig& config() const;
  const foundation::ZuntaPaths& paths() const;
  const SessionTools& tools() const;
  LaunchContributor& launchContributor() const;
  const SessionWiring& wiring() const;
  SessionLifecycle& lifecycle() const;
  SessionStatusMachine& status() const;
  ProjectResolver& projects() const;
  void changed() const;
  void statusChanged(const StatusChange& change) const;

  // For what takes the whole service.
  SessionService& service_;
};

}  // namespace zunta::session
