/*
 * Makes the process's one host and builds session services over it. Both factories move the store
 * and the configuration into the new service and derive its wiring from the host they are given;
 * they differ in whether the configuration comes ready or as a loader.
 */
#include "teams/composition.h"

#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/keychain_store.h"
#include "session/engine_observers.h"
#include "session/session_service.h"
#include "session/session_wiring.h"
#include "teams/session_teams.h"

namespace zunta::teams {

namespace {

session::SessionWiring processWiring(const foundation::Host& host) {
  session::SessionTools tools(host);
  // One object fills both roles: the same pointer goes into the observer list and in as the launch
  // contributor.
  auto teams = std::make_shared<SessionTeams>(tools);
  return session::engineWiring(tools, {teams}, teams);
}

}  // namespace

const foundation::Host& processHost() {
  // The order of these statics matters: the host is built from the two above it, and being made
  // last it is also destroyed first.
  static foundation::ExecutableLocator tools(foundation::processEnvironment());
  static foundation::KeychainStore secrets;
  static const foundation::Host host(tools, foundation::processEnvironment, secrets);
  return host;
}

std::unique_ptr<session::SessionService> composeSessionService(store::ZuntaStore store,
                                                               config::ZuntaConfig config,
                                                               const foundation::Host& host) {
  return std::make_unique<session::SessionService>(std::move(store), std::move(config), processWiring(host));
}

std::unique_ptr<session::SessionService> composeSessionService(
    store::ZuntaStore store, std::function<config::ZuntaConfig()> loadConfig, const foundation::Host& host) {
  return std::make_unique<session::SessionService>(std::move(store), std::move(loadConfig),
                                                   processWiring(host));
}

}  // namespace zunta::teams
