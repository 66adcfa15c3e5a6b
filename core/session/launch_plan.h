#pragma once
// The complete, inert description of how one agent starts: command line, environment (secrets still
// as references), text to type once it runs, files to write first and the compressor proxy beside it.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/environment.h"
#include "foundation/secret_store.h"
#include "foundation/secret_value.h"
#include "session/compressor_routing.h"
#include "session/launch_request.h"

namespace zunta::session {

using EnvironmentMap = foundation::Environment;

struct LaunchPlan {
  std::vector<std::string> argv;
  std::map<std::string, foundation::SecretValue> env;
  std::optional<std::string> pendingKeys;
  std::map<std::string, std::string> files;
  std::optional<ProxyLaunch> proxy;

  bool operator==(const LaunchPlan&) const = default;

  // "prompt", "model", "native_id", "new_id", "session_id", "worktree", "branch".
  static const std::set<std::string>& placeholders();

  // Pure: starts, writes and resolves nothing. Throws ConfigError (provider not for the agent,
  // compressor not for the agent or blocked by a variable).
  static LaunchPlan build(const LaunchRequest& request, const EnvironmentMap& environment);

  // Fills the placeholders of one argument group; a known placeholder without a value drops the
  // whole group. Never fails.
  static std::vector<std::string> expandGroup(const std::vector<std::string>& group,
                                              const std::map<std::string, std::string>& values);
  // $NAME and ${NAME} references; SHELL falls back to /bin/zsh, other unset names to "".
  static std::string expandEnvironment(std::string_view text, const EnvironmentMap& environment);
  // The JSON object held by `current` (when it is a literal object) with `key` set to `value`.
  static std::string mergeJSON(const std::optional<foundation::SecretValue>& current, const std::string& key,
                               const std::string& value);

  // Every variable as plain text, read at the last moment. Throws SecretError.
  std::map<std::string, std::string> resolvedEnvironment(foundation::SecretStore& store,
                                                         const EnvironmentMap& environment) const;

  // Routes the agent through a compressor proxy (see compressor_routing.h).
  void route(const config::CompressorDefinition& compressor, const config::AgentDefinition& agent,
             std::size_t cmdTokens);
  // The plan with the proxy's port and statistics file filled in; unchanged without a proxy.
  LaunchPlan binding(int port, const std::string& statsFile) const;
};

}  // namespace zunta::session
