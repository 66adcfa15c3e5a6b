/*
 * Keeps one process-wide factory behind a mutex and makes hooks from it for each service, falling
 * back to the do-nothing hooks when no factory is set or it answers null.
 */
#include "session/team_hooks.h"

#include <mutex>

namespace zunta::session {
namespace {

std::mutex factoryMutex;
TeamHooksFactory& registeredFactory() {
  static TeamHooksFactory factory;
  return factory;
}

}  // namespace

void setTeamHooksFactory(TeamHooksFactory factory) {
  std::lock_guard lock(factoryMutex);
  registeredFactory() = std::move(factory);
}

std::shared_ptr<TeamHooks> makeTeamHooks(SessionService& service) {
  TeamHooksFactory factory;
  {
    // Copied under the lock but called after its release, so a factory that comes back into these
    // functions cannot deadlock.
    std::lock_guard lock(factoryMutex);
    factory = registeredFactory();
  }
  if (factory) {
    if (auto hooks = factory(service)) return hooks;
  }
  return std::make_shared<NoTeamHooks>();
}

std::string teamContextRelativePath(const std::string& teamId) {
  return ".zunta/team-" + teamId.substr(0, 8) + ".md";
}

}  // namespace zunta::session
