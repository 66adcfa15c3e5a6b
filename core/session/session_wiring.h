#pragma once
// What a process plugs into its session services (see core/teams/composition.h): the programs they
// drive, the observers told of every change (in this order), what sits above the engine adds to a
// launch, and how typing into a pane waits for its agent.
#include <memory>
#include <vector>

#include "session/input_wait.h"
#include "session/session_tools.h"

namespace zunta::session {

class LaunchContributor;
class SessionObserver;

struct SessionWiring {
  SessionTools tools;
  std::vector<std::shared_ptr<SessionObserver>> observers;
  std::shared_ptr<LaunchContributor> launch;  // none: nothing is added
  InputWait input;
};

}  // namespace zunta::session
