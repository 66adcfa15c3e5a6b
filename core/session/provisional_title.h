#pragma once
// The first name of a session made from its task, before any real title exists.
#include <string>

namespace zunta::session::SessionTitles {

// First non-empty line, its first 6 words joined by one space, over 50 characters cut to 47 and "…",
// first character upper-cased; without words, the first 60 characters of the task, spaces and tabs
// trimmed.
std::string provisional(const std::string& task);

}  // namespace zunta::session::SessionTitles
