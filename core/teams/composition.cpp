#include "teams/composition.h"

#include "foundation/executable_locator.h"
#include "session/engine_observers.h"
#include "teams/session_teams.h"

namespace zunta::teams {

std::unique_ptr<session::SessionService> composeSessionService(store::ZuntaStore store,
                                                               config::ZuntaConfig config) {
  session::SessionTools tools(foundation::ExecutableLocator::shared());
  auto teams = std::make_shared<SessionTeams>(tools);
  session::SessionWiring wiring{
      .tools = tools,
      .observers = {std::make_shared<session::ChangeSignal>(),
                    std::make_shared<session::DesktopNotifications>(), teams,
                    std::make_shared<session::DependentsRelease>()},
      .launch = teams,
  };
  return std::make_unique<session::SessionService>(std::move(store), std::move(config), std::move(wiring));
}

}  // namespace zunta::teams
