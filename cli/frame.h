#pragma once
// The command frame: how commands are registered and how their outcomes become exit statuses.
#include <stdexcept>
#include <string>

namespace zunta::cli {

// A message for the user raised from inside a command's run: printed with the root usage, status 64.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ends the command with a status and no text (checks that printed their own report).
struct ExitStatus {
  int code;
};

// Parses argv, runs the chosen command and answers the process exit status.
int runRoot(int argc, char** argv);

}  // namespace zunta::cli
