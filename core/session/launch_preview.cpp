/*
 * Renders a plan as text for the user and works out warnings about it, running none of its
 * programs. The two warnings about dropped choices mirror the conditions under which
 * LaunchPlan::build leaves a group out without an error. A change to those rules in build needs
 * the matching change here, or the preview and the real start disagree.
 */
#include "session/launch_preview.h"

#include <algorithm>

#include "foundation/hook_presets.h"

namespace zunta::session {

std::string shellCommandLine(const std::vector<std::string>& argv) {
  std::string line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += ' ';
    line += foundation::HookPresets::shellQuoted(arg);
  }
  return line;
}

// The command line is present in every preview, while the other sections appear only when the plan
// has something for them.
std::string renderLaunchPlan(const LaunchPlan& plan) {
  std::string out = "comando:\n  " + shellCommandLine(plan.argv) + "\n";
  if (!plan.env.empty()) {
    out += "ambiente:\n";
    // Uses the description and not the resolved value, so the preview needs no secret store.
    for (const auto& [name, value] : plan.env) out += "  " + name + " = " + value.description() + "\n";
  }
  if (plan.pendingKeys) out += "digitado no terminal depois de abrir:\n  " + *plan.pendingKeys + "\n";
  if (plan.proxy) {
    out += "compressor (" + plan.proxy->name + "), iniciado antes do agente numa porta livre:\n";
    // binding is not called here, so a plan that has not been bound shows its placeholders in
    // place of a port and a statistics file.
    out += "  " + shellCommandLine(plan.proxy->argv) + "\n";
    for (const auto& [name, value] : plan.proxy->env) out += "  " + name + " = " + value + "\n";
  }
  return out;
}

std::vector<std::string> missingProgramWarnings(const LaunchPlan& plan, const config::AgentDefinition& agent,
                                                const foundation::Environment& environment,
                                                foundation::ExecutableLocator& locator) {
  std::vector<std::string> warnings;
  if (plan.proxy && !plan.proxy->argv.empty()) {
    const std::string& program = plan.proxy->argv.front();
    if (!locator.locate(program))
      warnings.push_back(program + " não foi encontrado no PATH. Instalar: " +
                         plan.proxy->install.value_or("veja a documentação do compressor"));
  }
  // The name comes from the agent's definition and the environment, not from argv, which the
  // compressor routing may have changed.
  std::string program = agent.executableName(environment);
  if (!locator.locate(program))
    warnings.push_back(program + " não foi encontrado no PATH. Instalar: " +
                       agent.install.value_or("veja a documentação do agente"));
  return warnings;
}

std::optional<std::string> droppedModelWarning(const config::AgentDefinition& agent,
                                               const std::optional<config::ProviderDefinition>& provider,
                                               const std::optional<std::string>& model) {
  // With a model variable the model reaches the agent whatever its argument groups say, since
  // build writes it there.
  if (!model || model->empty() || agent.modelConfig) return std::nullopt;
  std::vector<const std::vector<std::string>*> groups{
      &agent.args, &agent.model, &agent.fresh, &agent.assignId, &agent.resume, &agent.fork, &agent.prompt};
  if (agent.continueArgs) groups.push_back(&*agent.continueArgs);
  // Declared outside the condition because groups keeps a pointer to its arguments until the loop
  // below has finished.
  std::optional<config::ProviderVariant> settings;
  if (provider) settings = provider->settings(agent.id);
  if (settings) groups.push_back(&settings->args);
  // Looks for the placeholder in the unexpanded groups. One token such as "--model={model}" is
  // enough to end the search without a warning.
  for (const auto* group : groups)
    for (const auto& token : *group)
      if (token.find("{model}") != std::string::npos) return std::nullopt;
  return "o agente " + agent.id + " não tem opção de modelo; o modelo " + *model + " não será usado";
}

std::optional<std::string> droppedModeWarning(const config::AgentDefinition& agent,
                                              const LaunchRequest::Mode& mode) {
  using Kind = LaunchRequest::Mode::Kind;
  const std::string theAgent = "o agente " + agent.id;
  // build appends nothing for a continue without its group, which leaves a command that opens a
  // new conversation.
  if (mode.kind == Kind::continueLast && !agent.continueArgs)
    return theAgent + " não tem opção de continuar a última conversa; o comando abre uma conversa nova";
  if (mode.kind != Kind::resume) return std::nullopt;
  const std::string& id = mode.nativeId;
  // A resume group may exist and still not take an id, for example one that only opens a chooser,
  // so the placeholder is what counts.
  const bool takesId = std::any_of(agent.resume.begin(), agent.resume.end(), [](const std::string& token) {
    return token.find("{native_id}") != std::string::npos;
  });
  // Checked before the form of the id: an agent that takes no id would ignore a well-formed one
  // too.
  if (!takesId)
    return theAgent + " não tem opção de retomar uma conversa pelo id; o id " + id + " não será usado";
  if (!isUsableConversationId(mode.nativeId))
    return "o id de conversa " + id + " não pode ir numa linha de comando; ele não será usado";
  return std::nullopt;
}

}  // namespace zunta::session
