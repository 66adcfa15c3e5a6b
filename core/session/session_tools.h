#pragma once
// The outside programs the session services drive, looked up on the search path they are given at
// each use (so a program installed meanwhile is found, and a missing one is none).
#include <optional>
#include <string>

#include "foundation/executable_locator.h"
#include "foundation/git.h"
#include "foundation/tmux.h"

namespace zunta::session {

class SessionTools {
 public:
  explicit SessionTools(foundation::ExecutableLocator& locator) : locator_(&locator) {}

  std::optional<foundation::Git> git() const;
  // The search for any other program.
  foundation::ExecutableLocator& locator() const { return *locator_; }
  // The driver of one tmux server; none without tmux.
  std::optional<foundation::Tmux> tmux(const std::string& server) const;
  // The same; throws ZuntaError::tmuxMissing.
  foundation::Tmux requireTmux(const std::string& server) const;

 private:
  foundation::ExecutableLocator* locator_;
};

}  // namespace zunta::session
