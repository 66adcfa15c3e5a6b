#include "session/session_support.h"

#include "foundation/new_id.h"
#include "foundation/standard_path.h"
#include "foundation/tmux.h"
#include "store/session_record.h"

namespace zunta::session::detail {

store::TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::string newId() {
  return foundation::newId();
}

std::string standardPath(const std::string& path) {
  return foundation::standardPath(path);
}

std::optional<std::string> userProgramInPane(const store::Session& session, const foundation::Tmux& tmux) {
  std::string command = tmux.foregroundCommand(session.tmuxName).value_or("");
  // The pane's shell is the one its host's environment names.
  if (foundation::Tmux::isIdleShell(command, foundation::nonEmpty(tmux.host().environment(), "SHELL")))
    return std::nullopt;
  return command;
}

}  // namespace zunta::session::detail
