#include "session/session_tools.h"

#include "foundation/zunta_error.h"

namespace zunta::session {

std::optional<foundation::Git> SessionTools::git() const {
  if (auto path = locator_->locate("git")) return foundation::Git(*path);
  return std::nullopt;
}

std::optional<foundation::Tmux> SessionTools::tmux(const std::string& server) const {
  if (auto path = locator_->locate("tmux")) return foundation::Tmux(*path, server);
  return std::nullopt;
}

foundation::Tmux SessionTools::requireTmux(const std::string& server) const {
  if (auto driver = tmux(server)) return *driver;
  throw foundation::ZuntaError::tmuxMissing();
}

}  // namespace zunta::session
