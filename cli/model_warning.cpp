/*
 * Warns when the chosen model would be dropped for this agent and provider. Without a model, or
 * with an empty one, it returns before looking either of them up.
 */
#include "session/launch_preview.h"
#include "shared.h"

namespace zunta::cli {

void warnOfDroppedModel(const config::ZuntaConfig& config, const std::string& agent,
                        const std::optional<std::string>& provider, const std::optional<std::string>& model) {
  if (!model || model->empty()) return;
  std::optional<config::ProviderDefinition> definition;
  if (provider) definition = config.provider(*provider);
  if (auto warning = session::droppedModelWarning(config.agent(agent), definition, model)) warn(*warning);
}

}  // namespace zunta::cli
