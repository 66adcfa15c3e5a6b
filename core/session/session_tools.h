#pragma once
// What the session services use of their host: the outside programs they drive, looked up on the search
// path at each use (so a program installed meanwhile is found, and a missing one is none), the
// environment, zunta's own program, the secret store and notifications.
#include <optional>
#include <string>

#include "foundation/executable_locator.h"
#include "foundation/git.h"
#include "foundation/host.h"
#include "foundation/tmux.h"

namespace zunta::session {

class SessionTools {
 public:
  explicit SessionTools(foundation::Host host) : host_(std::move(host)) {}

  const foundation::Host& host() const { return host_; }
  std::optional<foundation::Git> git() const;
  // The search for any other program.
  foundation::ExecutableLocator& locator() const { return host_.tools(); }
  // The driver of one tmux server, the one listening at `socket` when given; none without tmux.
  std::optional<foundation::Tmux> tmux(const std::string& server,
                                       const std::optional<std::string>& socket = std::nullopt) const;
  // The same; throws ZuntaError::tmuxMissing.
  foundation::Tmux requireTmux(const std::string& server,
                               const std::optional<std::string>& socket = std::nullopt) const;

 private:
  foundation::Host host_;
};

}  // namespace zunta::session
