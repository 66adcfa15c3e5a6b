#pragma once
// The compressor proxy beside an agent: its description, and the rewrite of an agent's launch that
// makes the agent talk to the proxy and the proxy forward to the agent's model service.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/agent_definition.h"
#include "config/compressor_definition.h"
#include "foundation/secret_value.h"

namespace zunta::session {

struct ProxyLaunch {
  static constexpr const char* portPlaceholder = "{port}";
  static constexpr const char* statsPlaceholder = "{stats}";

  std::string id;
  std::string name;
  std::vector<std::string> argv;           // may hold "{port}" and "{stats}" until bound
  std::map<std::string, std::string> env;  // plain text only
  std::optional<std::string> install;

  bool operator==(const ProxyLaunch&) const = default;
};

// Rewrites an agent's argv and env in place so that it reaches the proxy; answers the proxy.
// cmdTokens is the number of leading argv words that are the agent's own command.
// Throws ConfigError::compressorNotForAgent or ConfigError::compressorBlocked.
ProxyLaunch routeThroughCompressor(std::vector<std::string>& argv,
                                   std::map<std::string, foundation::SecretValue>& env,
                                   const config::CompressorDefinition& compressor,
                                   const config::AgentDefinition& agent, std::size_t cmdTokens);

}  // namespace zunta::session
