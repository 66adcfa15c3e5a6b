/*
 * Finds git and tmux through the locator at each call and wraps the path found in a driver that
 * carries this host.
 */
#include "session/session_tools.h"

#include "foundation/zunta_error.h"

namespace zunta::session {

std::optional<foundation::Git> SessionTools::git() const {
  // Without git the result is empty, and the caller decides whether it can go on.
  if (auto path = locator().locate("git")) return foundation::Git(*path, host_);
  return std::nullopt;
}

std::optional<foundation::Tmux> SessionTools::tmux(const std::string& server,
                                                   const std::optional<std::string>& socket) const {
  if (auto path = locator().locate("tmux")) return foundation::Tmux(*path, server, host_, socket);
  return std::nullopt;
}

foundation::Tmux SessionTools::requireTmux(const std::string& server,
                                           const std::optional<std::string>& socket) const {
  // For callers that can't work without tmux; stopping a session uses tmux() instead and goes on
  // without it.
  if (auto driver = tmux(server, socket)) return *driver;
  throw foundation::ZuntaError::tmuxMissing();
}

}  // namespace zunta::session
