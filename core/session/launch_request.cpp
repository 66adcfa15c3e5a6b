/*
 * Decides which conversation ids may be used and when a new one is made in advance.
 */
#include "session/launch_request.h"

#include "foundation/new_id.h"
#include "foundation/text.h"

namespace zunta::session {

bool isUsableConversationId(std::string_view id) {
  return foundation::isPlainConversationId(id);
}

std::optional<std::string> newConversationId(const config::AgentDefinition& agent) {
  // The assign_id group is appended only for a fresh start.
  if (agent.assignId.empty()) return std::nullopt;
  return foundation::newId();
}

}  // namespace zunta::session
