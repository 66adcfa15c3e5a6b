#include "teams/composition.h"

#include "foundation/executable_locator.h"
#include "session/engine_observers.h"
#include "session/session_service.h"
#include "session/session_wiring.h"
#include "teams/session_teams.h"

namespace zunta::teams {

namespace {

session::SessionWiring processWiring() {
  session::SessionTools tools(foundation::ExecutableLocator::shared());
  auto teams = std::make_shared<SessionTeams>(tools);
  return session::SessionWiring{
      .tools = tools,
      .observers = {std::make_shared<session::ChangeSignal>(),
                    std::make_shared<session::DesktopNotifications>(), teams,
                    std::make_shared<session::DependentsRelease>()},
      .launch = teams,
  };
}

}  // namespace

std::unique_ptr<session::SessionService> composeSessionService(store::ZuntaStore store,
                                                               config::ZuntaConfig config) {
  return std::make_unique<session::SessionService>(std::move(store), std::move(config), processWiring());
}

std::unique_ptr<session::SessionService> composeSessionService(
    store::ZuntaStore store, std::function<config::ZuntaConfig()> loadConfig) {
  return std::make_unique<session::SessionService>(std::move(store), std::move(loadConfig), processWiring());
}

}  // namespace zunta::teams
