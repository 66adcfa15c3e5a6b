#pragma once
// The teams' place in a process's session service until the team service exists: one observer
// (members' turn returns) and one launch contributor (dependent handoffs, the context document, the
// team-mode prompt), both doing nothing.
#include "session/launch_contributor.h"
#include "session/session_observer.h"

namespace zunta::teams {

class NoTeams final : public session::SessionObserver, public session::LaunchContributor {};

}  // namespace zunta::teams
