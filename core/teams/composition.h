#pragma once
// The one place that decides what a process is made of: its host (what the machine gives it) and its
// session service. Every command, the in-pane `run`, the agents' `hook` and the team server's bridge
// build theirs here. It sits with the teams because they are the top of the core: the session engine's
// observers below, the teams' observer and launch contributor beside them.
#include <functional>
#include <memory>

#include "config/zunta_config.h"
#include "foundation/host.h"
#include "store/zunta_store.h"

namespace zunta::session {
class SessionService;
}  // namespace zunta::session

namespace zunta::teams {

// This process's host, made at the first ask: the one tool finder, over the environment of that moment;
// the environment as it is at each ask; the system's secret store; notifications on the desktop.
const foundation::Host& processHost();

// The session service over the host's tools, with its observers in this order: the change signal,
// desktop notifications, the teams, the release of dependents; and the teams' launch contributor.
std::unique_ptr<session::SessionService> composeSessionService(store::ZuntaStore store,
                                                               config::ZuntaConfig config,
                                                               const foundation::Host& host = processHost());
// The same with the configuration loaded at its first use.
std::unique_ptr<session::SessionService> composeSessionService(
    store::ZuntaStore store, std::function<config::ZuntaConfig()> loadConfig,
    const foundation::Host& host = processHost());

}  // namespace zunta::teams
