/*
 * Helpers for ids, times, paths and processes that the session code shares, mostly thin layers
 * over foundation.
 */
#include "session/session_support.h"

#include <unistd.h>

#include <filesystem>

#include "foundation/new_id.h"
#include "foundation/platform.h"
#include "foundation/standard_path.h"
#include "foundation/tmux.h"
#include "store/session_record.h"
#include "store/transaction.h"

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
  // When tmux reports no foreground command, the empty string goes through the same idle-shell
  // test as a real name.
  std::string command = tmux.foregroundCommand(session.tmuxName).value_or("");
  // The pane's shell is the one its host's environment names.
  if (foundation::Tmux::isIdleShell(command, foundation::nonEmpty(tmux.host().environment(), "SHELL")))
    return std::nullopt;
  return command;
}

bool somethingAt(const std::string& path) {
  std::error_code error;
  // symlink_status looks at the link itself, so a dangling one counts. A path that can't be
  // examined, say for lack of permission, gives false.
  return !path.empty() &&
         std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found &&
         !error;
}

bool deletedElsewhere(store::ReadTransaction& tx, const std::string& id) {
  const auto pid = tx.deletingPid(id);
  // This process's own mark doesn't count, so a deletion running here is not stopped by itself.
  return pid && *pid != ownPid() && foundation::platform::processRuns(*pid);
}

long long ownPid() {
  return static_cast<long long>(::getpid());
}

}  // namespace zunta::session::detail
