/*
 * Prints the command and environment an agent would be started with, without starting it. runPlan
 * resolves the typed ids through the configuration into a LaunchRequest, builds a LaunchPlan from
 * it and prints the rendered text. Warnings about a dropped model, a dropped mode or missing
 * programs come after the plan; those about the configuration come before it.
 */
#include <iostream>
#include <memory>

#include "commands.h"
#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/platform.h"
#include "foundation/text.h"
#include "session/launch_plan.h"
#include "session/launch_preview.h"
#include "shared.h"

namespace zunta::cli {
namespace {

// The parser writes straight into these fields; an optional left empty means that the option was
// not typed, and runPlan then skips it.
struct PlanOptions {
  std::string agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> resume;
  bool continueLast = false;
  std::optional<std::string> compressor;
  std::optional<std::string> prompt;
};

void runPlan(const PlanOptions& options) {
  config::ZuntaConfig config = loadConfig();
  // The agent is looked up unconditionally because the parser requires it. The fresh mode is a
  // starting value that the choice below may replace.
  session::LaunchRequest request{.agent = config.agent(options.agent),
                                 .mode = session::LaunchRequest::Mode::fresh()};
  if (options.provider) request.provider = config.provider(*options.provider);
  if (options.compressor) request.compressor = config.compressor(*options.compressor);
  request.model = options.model;
  request.prompt = options.prompt;
  // If both options are typed, --resume wins over --continue. Only a fresh start gets a new
  // conversation id, since the other two modes take up an existing conversation.
  if (options.resume)
    request.mode = session::LaunchRequest::Mode::resume(*options.resume);
  else if (options.continueLast)
    request.mode = session::LaunchRequest::Mode::continueLast();
  else
    request.newNativeId = session::newConversationId(request.agent);  // as a new session chooses it

  // Taken once, so that the plan and the search for missing programs see the same variables.
  foundation::Environment environment = host().environment();
  session::LaunchPlan plan = session::LaunchPlan::build(request, environment);
  // The plan repeats the task, the configuration's commands and values: shown cleaned, lines kept.
  std::cout << foundation::displayText(session::renderLaunchPlan(plan));
  // The checks read the request and not the typed options, so they judge the resolved definitions
  // the plan was built from.
  if (auto dropped = session::droppedModelWarning(request.agent, request.provider, request.model))
    warn(*dropped);
  if (auto dropped = session::droppedModeWarning(request.agent, request.mode)) warn(*dropped);
  for (const auto& warning :
       session::missingProgramWarnings(plan, request.agent, environment, host().tools()))
    warn(warning);
}

}  // namespace

void addPlan(Command& root) {
  Command command = root.subcommand(
      "plan", "Mostra o comando e o ambiente que seriam usados para iniciar um agente. Não roda nada.");
  command.footer("Os segredos aparecem como referência (" + foundation::platform::secretStoreName() +
                 ", $VAR), nunca o valor.");
  // The options below are bound to fields of this object; the action's copy of the pointer keeps
  // it alive after addPlan returns.
  auto options = std::make_shared<PlanOptions>();
  command.option("-a,--agent", options->agent, "ID do agente (veja zunta agents).").required();
  command.option("-p,--provider", options->provider, "ID do provider (veja zunta providers).");
  command.option("-m,--model", options->model, "Modelo.");
  command.option("--resume", options->resume, "Retomar a conversa com este ID nativo do agente.");
  command.flag("--continue", options->continueLast, "Continuar a última conversa.");
  command.option("--compressor", options->compressor, "ID do compressor (veja zunta compressors).");
  // A name without dashes is positional, so the task is typed without an option before it.
  command.option("prompt", options->prompt, "Tarefa inicial.");
  command.run([options] { runPlan(*options); });
}

}  // namespace zunta::cli
