#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "foundation/paths.h"
#include "session/supervisor.h"
#include "sessions/open_service.h"

namespace zunta::cli {
namespace {

struct RunOptions {
  std::string session;
  bool resume = false;
  std::optional<std::string> fork;
  std::optional<std::string> prompt;
  std::optional<std::string> promptFile;
};

[[noreturn]] void runSupervisor(const RunOptions& options) {
  std::optional<std::string> prompt = options.prompt;
  // A long or multi-line handoff prompt comes in a file of the run folder; it is gone before the agent runs.
  if (options.promptFile)
    prompt = session::takePromptFile(*options.promptFile, foundation::ZuntaPaths::standard().runDir());
  auto service = openSessionService();
  session::Supervisor supervisor(*service, options.session, options.resume, options.fork, prompt);
  supervisor.run();
}

}  // namespace

void addRun(CLI::App& root) {
  auto* cmd = root.add_subcommand("run", "Uso interno: supervisor da sessão dentro do tmux.");
  cmd->group("");
  auto options = std::make_shared<RunOptions>();
  cmd->add_option("session", options->session)->required();
  cmd->add_flag("--resume", options->resume);
  auto* fork = cmd->add_option("--fork", options->fork);
  auto* prompt = cmd->add_option("--prompt", options->prompt);
  auto* promptFile = cmd->add_option("--prompt-file", options->promptFile);
  fork->excludes(prompt)->excludes(promptFile);
  prompt->excludes(promptFile);
  cmd->callback([options] { runSupervisor(*options); });
}

}  // namespace zunta::cli
