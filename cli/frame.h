#pragma once
// The command frame: how commands are registered and how their outcomes become exit statuses.
#include <functional>
#include <stdexcept>
#include <string>

namespace CLI {
class App;
}

namespace zunta::cli {

// A message for the user raised from inside a command's run: printed with the root usage, status 64.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Ends the command with a status and no text (checks that printed their own report).
struct ExitStatus {
  int code;
};

// Adds a command group (`team`, `projects`, ...): typed alone it prints its help; at most one
// subcommand runs.
CLI::App* addGroup(CLI::App& parent, const std::string& name, const std::string& description);
// Adds to a group the subcommand that also runs when the group is typed alone (`zunta projects` is
// `zunta projects ls`).
CLI::App* addDefaultSubcommand(CLI::App& group, const std::string& name, const std::string& description,
                               std::function<void()> run);

// Parses argv, runs the chosen command and answers the process exit status.
int runRoot(int argc, char** argv);

}  // namespace zunta::cli
