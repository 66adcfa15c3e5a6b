#pragma once
// Reads a secret typed at the controlling terminal with echo off. Unlike getpass, it never falls
// back to standard input, and the terminal's settings are restored on every path, signals included.
#include <optional>
#include <string>

namespace zunta::foundation {

// Writes `prompt` to /dev/tty and reads one line there, without its line end. Nothing when there
// is no controlling terminal.
std::optional<std::string> readSecretFromTerminal(const std::string& prompt);

}  // namespace zunta::foundation
