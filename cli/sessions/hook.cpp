#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "open_service.h"
#include "session/hook_handler.h"
#include "session/session_service.h"

namespace zunta::cli {
namespace {

struct HookArguments {
  std::string event;
  std::optional<std::string> session;
};

// Standard input unless it is a terminal (a hook run by hand must not wait for typing).
std::optional<std::string> payload() {
  if (::isatty(STDIN_FILENO)) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

void runHook(const HookArguments& arguments) {
  std::string id = arguments.session.value_or("");
  if (!arguments.session) {
    const char* fromEnvironment = std::getenv("ZUNTA_SESSION_ID");
    id = fromEnvironment ? fromEnvironment : "";
  }
  if (id.empty()) return;
  std::unique_ptr<session::SessionService> service;
  try {
    service = openSessionService();
  } catch (...) {
    // A hook never disturbs the agent: without configuration or database it just ends.
    return;
  }
  session::HookHandler::handle(arguments.event, id, payload(), *service);
}

}  // namespace

void addHook(Command& root) {
  Command cmd = root.subcommand("hook", "Uso interno: chamado pelos hooks dos agentes.");
  cmd.hidden();
  auto arguments = std::make_shared<HookArguments>();
  cmd.option("event", arguments->event).required();
  cmd.option("--session", arguments->session);
  cmd.run([arguments] { runHook(*arguments); });
}

}  // namespace zunta::cli
