/*
 * Maps a start mode to its event kind; fresh leaves the switch and gets the final return, start.
 */
#include "session/session_requests.h"

namespace zunta::session {

store::EventKind StartMode::eventKind() const {
  switch (kind) {
    case Kind::resume:
      return store::EventKind::resume;
    case Kind::fork:
      return store::EventKind::fork;
    case Kind::handoff:
      return store::EventKind::swapAgent;
    case Kind::fresh:
      break;
  }
  return store::EventKind::start;
}

}  // namespace zunta::session
