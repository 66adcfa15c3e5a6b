#pragma once
// What to launch: the agent with its provider, model, prompt and conversation mode, the session's
// identity, and what the session adds (hook arguments, MCP delivery, compressor).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/agent_definition.h"
#include "config/compressor_definition.h"
#include "config/provider_definition.h"
#include "session/mcp_delivery.h"

namespace zunta::session {

// True for an agent conversation id that may go into arguments and paths:
// ^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$. Anything else is treated as no id at all.
bool isUsableConversationId(std::string_view id);

// The conversation id a fresh start chooses in advance (`newNativeId`): a new one for an agent with an
// `assign_id` group, none otherwise.
std::optional<std::string> newConversationId(const config::AgentDefinition& agent);

struct LaunchRequest {
  // How the agent's conversation starts.
  struct Mode {
    enum class Kind { resume, fork, fresh, continueLast };
    Kind kind = Kind::fresh;
    std::string nativeId;  // resume and fork only

    static Mode resume(std::string nativeId) { return {Kind::resume, std::move(nativeId)}; }
    static Mode fork(std::string nativeId) { return {Kind::fork, std::move(nativeId)}; }
    static Mode fresh() { return {Kind::fresh, {}}; }
    static Mode continueLast() { return {Kind::continueLast, {}}; }
    bool operator==(const Mode&) const = default;
  };

  config::AgentDefinition agent;
  std::optional<config::ProviderDefinition> provider;  // absent: the agent's own account
  std::optional<std::string> model;                    // empty counts as absent
  std::optional<std::string> prompt;
  Mode mode;
  std::optional<std::string> sessionId;
  std::optional<std::string> worktree;
  std::optional<std::string> branch;
  std::optional<std::string> newNativeId;  // conversation id assigned in advance to a fresh start
  std::vector<std::string> hookArgs;
  McpLaunch mcp;
  std::optional<config::CompressorDefinition> compressor;
};

}  // namespace zunta::session
