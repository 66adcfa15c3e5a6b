#pragma once
// Whether the program on a terminal reads it key by key: full-screen programs switch their terminal
// out of line mode once they read input, and drop what was typed before.
#include <optional>
#include <string>

namespace zunta::foundation {

// True when the terminal device at `path` is out of canonical (line) mode, false when it is in it,
// nothing when it cannot be opened or read. Opening it never makes it this process's terminal.
std::optional<bool> terminalReadsKeys(const std::string& path);

}  // namespace zunta::foundation
