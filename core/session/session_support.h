#pragma once
// Small helpers shared by the session service's files.
#include <chrono>
#include <optional>
#include <string>

#include "store/record_types.h"

namespace zunta::foundation {
class Tmux;
}

namespace zunta::session::detail {

// Now, to the millisecond the database keeps, so a stored time reads back equal.
store::TimePoint now();
// A new random UUID in lower case.
std::string newId();
// A leading "~" expanded, made absolute, "." and ".." removed, no trailing slash.
std::string standardPath(const std::string& path);
// What runs in the pane of a session whose agent ended, unless it is the idle shell the supervisor
// left there: a program the user started, which neither a start nor a swap may kill.
std::optional<std::string> userProgramInPane(const store::Session& session, const foundation::Tmux& tmux);

}  // namespace zunta::session::detail
