/*
 * Turns the declarations a command file makes into calls on CLI11 objects. Option and Command each
 * hold a bare pointer to an object that the CLI11 tree owns, so they can be copied or dropped
 * freely as long as the root App lives. Declaring only records names, targets and callbacks;
 * targets are filled and callbacks run later, when the tree is parsed.
 */
#include "command.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace zunta::cli {

Option& Option::required() {
  option_->required();
  return *this;
}

Option& Option::excludes(const Option& other) {
  option_->excludes(other.option_);
  return *this;
}

bool Option::given() const {
  return option_->count() > 0;
}

Command Command::subcommand(const std::string& name, const std::string& description) {
  return Command(*app_->add_subcommand(name, description));
}

Command Command::group(const std::string& name, const std::string& description) {
  CLI::App* group = app_->add_subcommand(name, description);
  group->require_subcommand(0, 1);
  group->callback([group] {
    // CLI11 fires a parent's callback even when a subcommand was typed, so the help is printed
    // only if none was parsed.
    if (!group->get_subcommands().empty()) return;
    // the help's usage line names the whole command path ("zunta team")
    std::string path;
    for (const CLI::App* p = group->get_parent(); p != nullptr; p = p->get_parent())
      path = path.empty() ? p->get_name() : p->get_name() + " " + path;
    std::cout << group->help(path);
  });
  return Command(*group);
}

Command Command::defaultSubcommand(const std::string& name, const std::string& description,
                                   std::function<void()> action) {
  CLI::App* subcommand = app_->add_subcommand(name, description);
  subcommand->callback(action);
  CLI::App* group = app_;
  // The action is held by both callbacks but runs once: with the subcommand typed, the group finds
  // it among the parsed ones and does nothing.
  app_->callback([group, action] {
    if (group->get_subcommands().empty()) action();
  });
  return Command(*subcommand);
}

Command& Command::footer(const std::string& text) {
  app_->footer(text);
  return *this;
}

Command& Command::hidden() {
  // CLI11 leaves a subcommand with an empty group name out of the help; it can still be typed.
  app_->group("");
  return *this;
}

Option Command::option(const std::string& names, std::string& target, const std::string& description) {
  return Option(app_->add_option(names, target, description));
}

Option Command::option(const std::string& names, std::optional<std::string>& target,
                       const std::string& description) {
  return Option(app_->add_option(names, target, description));
}

Option Command::option(const std::string& names, std::vector<std::string>& target,
                       const std::string& description) {
  return Option(app_->add_option(names, target, description));
}

Option Command::option(const std::string& names, int& target, const std::string& description) {
  return Option(app_->add_option(names, target, description));
}

Option Command::flag(const std::string& names, bool& target, const std::string& description) {
  return Option(app_->add_flag(names, target, description));
}

void Command::run(std::function<void()> action) {
  // Replaces the callback set before, so calling run on a command made by group() would drop its
  // help.
  app_->callback(std::move(action));
}

}  // namespace zunta::cli
