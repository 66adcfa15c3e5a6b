#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "foundation/text.h"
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

// Every error ends here: its text may repeat an argument, a name or a tool's output, so it reaches the
// terminal cleaned, its lines kept.
void printError(const std::exception& e, std::string_view usage) {
  std::cout.flush();
  std::cerr << "Error: " << foundation::displayText(e.what()) << "\n" << usage;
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

// In help order.
struct Registration {
  const char* name;
  void (*add)(Command&);
};
constexpr Registration kCommands[] = {
    {"new", addNew},
    {"ls", addList},
    {"attach", addAttach},
    {"msg", addMsg},
    {"stop", addStop},
    {"resume", addResume},
    {"swap", addSwap},
    {"rm", addRemove},
    {"seen", addSeen},
    {"log", addLog},
    {"team", addTeam},
    {"projects", addProjects},
    {"import", addImport},
    {"usage", addUsage},
    {"report", addReport},
    {"agents", addAgents},
    {"providers", addProviders},
    {"compressors", addCompressors},
    {"themes", addThemes},
    {"mcp", addMcp},
    {"plan", addPlan},
    {"secret", addSecret},
    {"config", addConfig},
    {"doctor", addDoctor},
    {"run", addRun},
    {"hook", addHook},
    {"mcp-bridge", addMcpBridge},
};

// A run that names its command first registers that one only: each registration builds its tree of
// options, and every hook would pay for all of them. Help, a bare `zunta` and anything else get all.
void configure(CLI::App& root, int argc, char** argv) {
  root.name("zunta");
  root.set_version_flag("--version", std::string(foundation::ZuntaVersion::current));
  root.require_subcommand(0, 1);
  root.callback([&root] {
    if (root.get_subcommands().empty()) std::cout << root.help();
  });
  Command commands(root);
  const std::string first = argc > 1 ? argv[1] : "";
  for (const auto& command : kCommands) {
    if (first == command.name) {
      command.add(commands);
      return;
    }
  }
  for (const auto& command : kCommands) command.add(commands);
  addHelp(root);
}

}  // namespace

int runRoot(int argc, char** argv) {
  CLI::App root(kDescription);
  configure(root, argc, argv);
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
      printError(e, usageOf(root));
      status = 64;
    }
  } catch (const UsageError& e) {
    printError(e, kRootUsage);
    status = 64;
  } catch (const ExitStatus& e) {
    status = e.code;
  } catch (const std::exception& e) {
    printError(e, "");
    status = 1;
  }
  std::cout.flush();
  std::cerr.flush();
  return status;
}

}  // namespace zunta::cli
