#pragma once
// How a command file declares its command: names, options and what it runs. The parser (CLI11) stays
// behind this interface, in command.cpp and root.cpp, so a command file compiles without its headers.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zunta::cli {

// One option or positional argument of a command.
class Option {
 public:
  Option& required();
  // The two may not be given together.
  Option& excludes(const Option& other);
  // Typed on the command line; meaningful once the command runs.
  bool given() const;

 private:
  friend class Command;
  explicit Option(CLI::Option* option) : option_(option) {}
  CLI::Option* option_;
};

// A command or command group. Option targets must outlive the parse: commands keep them in a
// shared_ptr captured by their action.
class Command {
 public:
  explicit Command(CLI::App& app) : app_(&app) {}

  Command subcommand(const std::string& name, const std::string& description);
  // A command group (`config`, `secret`, `team`...): typed alone it prints its help; at most one
  // subcommand runs.
  Command group(const std::string& name, const std::string& description);
  // The group's subcommand that also runs when the group is typed alone (`zunta projects` is
  // `zunta projects ls`).
  Command defaultSubcommand(const std::string& name, const std::string& description,
                            std::function<void()> action);
  Command& footer(const std::string& text);
  // Internal commands stay out of the help.
  Command& hidden();

  // `names` as the parser takes them: "session" (positional), "-a,--agent", "--json".
  Option option(const std::string& names, std::string& target, const std::string& description = "");
  Option option(const std::string& names, std::optional<std::string>& target,
                const std::string& description = "");
  Option option(const std::string& names, std::vector<std::string>& target,
                const std::string& description = "");
  Option option(const std::string& names, int& target, const std::string& description = "");
  Option flag(const std::string& names, bool& target, const std::string& description = "");

  void run(std::function<void()> action);

 private:
  CLI::App* app_;
};

}  // namespace zunta::cli
