#pragma once
// The one place that decides what a process's session service is made of: every command, the
// in-pane `run`, the agents' `hook` and the team server's bridge build theirs here. It sits with the
// teams because they are the top of the core: the session engine's observers below, the teams'
// observer and launch contributor beside them.
#include <functional>
#include <memory>

#include "config/zunta_config.h"
#include "store/zunta_store.h"

namespace zunta::session {
class SessionService;
}  // namespace zunta::session

namespace zunta::teams {

// The session service with this process's tools and its observers in this order: the change signal,
// desktop notifications, the teams, the release of dependents; and the teams' launch contributor.
std::unique_ptr<session::SessionService> composeSessionService(store::ZuntaStore store,
                                                               config::ZuntaConfig config);
// The same with the configuration loaded at its first use.
std::unique_ptr<session::SessionService> composeSessionService(
    store::ZuntaStore store, std::function<config::ZuntaConfig()> loadConfig);

}  // namespace zunta::teams
