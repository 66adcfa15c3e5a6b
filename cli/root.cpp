#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "foundation/zunta_error.h"
#include "frame.h"

namespace zunta::cli {
namespace {

constexpr const char* kDescription =
    "Orquestrador de agentes de código: sessões em worktree + tmux com qualquer agente e provider.";
constexpr const char* kRootUsage = "Usage: zunta <subcommand>\n  See 'zunta --help' for more information.\n";

// The command being parsed: the deepest subcommand the parser has selected so far.
const CLI::App* deepest(const CLI::App& app, std::string& path) {
  path = app.get_name();
  const CLI::App* current = &app;
  while (!current->get_subcommands().empty()) {
    current = current->get_subcommands().front();
    path += " " + current->get_name();
  }
  return current;
}

std::string usageOf(const CLI::App& root) {
  std::string path;
  const CLI::App* app = deepest(root, path);
  return CLI::Formatter().make_usage(app, path);
}

// `zunta help <command...>`: the help of the named command.
void addHelp(CLI::App& root) {
  auto* help = root.add_subcommand("help", "Mostra a ajuda de um comando.");
  help->group("");
  auto names = std::make_shared<std::vector<std::string>>();
  help->add_option("command", *names);
  help->callback([&root, names] {
    const CLI::App* app = &root;
    std::string path = root.get_name();
    for (const auto& name : *names) {
      const CLI::App* next = nullptr;
      try {
        next = const_cast<CLI::App*>(app)->get_subcommand(name);
      } catch (const CLI::OptionNotFound&) {
        throw CLI::ExtrasError({name});
      }
      app = next;
      path += " " + name;
    }
    std::cout << app->get_formatter()->make_help(app, path, CLI::AppFormatMode::Normal);
  });
}

void configure(CLI::App& root) {
  root.name("zunta");
  root.set_version_flag("--version", std::string(foundation::ZuntaVersion::current));
  root.require_subcommand(0, 1);
  root.callback([&root] {
    if (root.get_subcommands().empty()) std::cout << root.help();
  });
  // In help order; a command is registered once its file exists.
  addNew(root);
  addList(root);
  addAttach(root);
  addMsg(root);
  addStop(root);
  addResume(root);
  // addSwap(root);
  addRemove(root);
  addSeen(root);
  addLog(root);
  // addTeam(root);
  addProjects(root);
  addImport(root);
  addUsage(root);
  // addReport(root);
  addAgents(root);
  addProviders(root);
  addCompressors(root);
  addThemes(root);
  addMcp(root);
  addPlan(root);
  addSecret(root);
  addConfig(root);
  addDoctor(root);
  addRun(root);
  addHook(root);
  // addMcpBridge(root);
  addHelp(root);
}

}  // namespace

CLI::App* addGroup(CLI::App& parent, const std::string& name, const std::string& description) {
  auto* group = parent.add_subcommand(name, description);
  group->require_subcommand(0, 1);
  group->callback([group] {
    if (!group->get_subcommands().empty()) return;
    // the help's usage line names the whole command path ("zunta team")
    std::string path;
    for (const CLI::App* p = group->get_parent(); p != nullptr; p = p->get_parent())
      path = path.empty() ? p->get_name() : p->get_name() + " " + path;
    std::cout << group->help(path);
  });
  return group;
}

CLI::App* addDefaultSubcommand(CLI::App& group, const std::string& name, const std::string& description,
                               std::function<void()> run) {
  auto* subcommand = group.add_subcommand(name, description);
  subcommand->callback(run);
  group.callback([&group, run] {
    if (group.get_subcommands().empty()) run();
  });
  return subcommand;
}

int runRoot(int argc, char** argv) {
  CLI::App root(kDescription);
  configure(root);
  int status = 0;
  try {
    try {
      root.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
      std::cout << root.help();
    } catch (const CLI::CallForAllHelp&) {
      std::cout << root.help("", CLI::AppFormatMode::All);
    } catch (const CLI::CallForVersion& e) {
      std::cout << e.what() << "\n";
    } catch (const CLI::ParseError& e) {
      std::cout.flush();
      std::cerr << "Error: " << e.what() << "\n" << usageOf(root);
      status = 64;
    }
  } catch (const UsageError& e) {
    std::cout.flush();
    std::cerr << "Error: " << e.what() << "\n" << kRootUsage;
    status = 64;
  } catch (const ExitStatus& e) {
    status = e.code;
  } catch (const std::exception& e) {
    std::cout.flush();
    std::cerr << "Error: " << e.what() << "\n";
    status = 1;
  }
  std::cout.flush();
  std::cerr.flush();
  return status;
}

}  // namespace zunta::cli
