/*
 * Registers the hidden `run` command, which settles the starting prompt, opens the service and
 * hands control to the session's supervisor for good.
 */
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "foundation/paths.h"
#include "open_service.h"
#include "session/session_service.h"
#include "session/supervisor.h"
#include "shared.h"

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
  if (options.promptFile) prompt = session::takePromptFile(*options.promptFile, standardPaths().runDir());
  // Opened after the prompt file is taken, so a failure there ends the command before any service
  // exists.
  auto service = openSessionService();
  session::Supervisor supervisor(*service, options.session, options.resume, options.fork, prompt);
  // The function is [[noreturn]], so run() must end the process or throw; coming back here would
  // be undefined behaviour.
  supervisor.run();
}

}  // namespace

void addRun(Command& root) {
  Command cmd = root.subcommand("run", "Uso interno: supervisor da sessão dentro do tmux.");
  cmd.hidden();
  auto options = std::make_shared<RunOptions>();
  cmd.option("session", options->session).required();
  cmd.flag("--resume", options->resume);
  Option fork = cmd.option("--fork", options->fork);
  Option prompt = cmd.option("--prompt", options->prompt);
  Option promptFile = cmd.option("--prompt-file", options->promptFile);
  // Fork, prompt and prompt file exclude one another in pairs, so a prompt read from a file never
  // replaces one given as text.
  fork.excludes(prompt).excludes(promptFile);
  prompt.excludes(promptFile);
  cmd.run([options] { runSupervisor(*options); });
}

}  // namespace zunta::cli
