#pragma once
// Small helpers shared by the session service's files.
#include <chrono>
#include <string>

#include "store/records.h"

namespace zunta::session::detail {

// Now, to the millisecond the database keeps, so a stored time reads back equal.
store::TimePoint now();
// A new random UUID in lower case.
std::string newId();
// A leading "~" expanded, made absolute, "." and ".." removed, no trailing slash.
std::string standardPath(const std::string& path);

}  // namespace zunta::session::detail
