#pragma once
// Small helpers shared by the session service's files.
#include <chrono>
#include <optional>
#include <string>

#include "store/record_types.h"

namespace zunta::foundation {
class Tmux;
}
namespace zunta::store {
class ReadTransaction;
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

// Whether anything, a dangling link too, is at `path` (never for the empty path).
bool somethingAt(const std::string& path);

// The detail of a session the reconciliation stopped.
inline constexpr const char* kTmuxSessionGone = "sessão tmux não existe mais";
// Another process that still runs is deleting the session (a mark of one that died counts for nothing).
bool deletedElsewhere(store::ReadTransaction& tx, const std::string& id);
// This process, as a session's row records it.
long long ownPid();

}  // namespace zunta::session::detail
