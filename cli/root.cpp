#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "foundation/version.h"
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
  Command commands(root);
  addNew(commands);
  addList(commands);
  addAttach(commands);
  addMsg(commands);
  addStop(commands);
  addResume(commands);
  addSwap(commands);
  addRemove(commands);
  addSeen(commands);
  addLog(commands);
  addTeam(commands);
  addProjects(commands);
  addImport(commands);
  addUsage(commands);
  addReport(commands);
  addAgents(commands);
  addProviders(commands);
  addCompressors(commands);
  addThemes(commands);
  addMcp(commands);
  addPlan(commands);
  addSecret(commands);
  addConfig(commands);
  addDoctor(commands);
  addRun(commands);
  addHook(commands);
  addMcpBridge(commands);
  addHelp(root);
}

}  // namespace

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
