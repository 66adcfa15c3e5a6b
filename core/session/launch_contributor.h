#pragma once
// What sits above the session engine adds to a session's start: the handoff prompt of a queued
// session that its finished parent releases, MCP servers after the user's own, and the prompt the
// start sends. The teams plug in here; every operation has a do-nothing default.
#include <optional>
#include <string>
#include <vector>

#include "config/mcp_server.h"
#include "config/zunta_config.h"
#include "foundation/environment.h"
#include "foundation/paths.h"
#include "store/record_types.h"
#include "store/zunta_store.h"

namespace zunta::session {

class SessionService;

// What the assembly of a launch reads; the session service hands over its own.
struct LaunchContext {
  const config::ZuntaConfig& config;
  const store::ZuntaStore& store;
  const foundation::ZuntaPaths& paths;
  const foundation::Environment& environment;  // the launching process's
  std::string zuntaPath;                       // the program's own path, written into hooks and MCP servers
};

class LaunchContributor {
 public:
  virtual ~LaunchContributor() = default;

  // The first prompt of a queued child whose parent finished.
  virtual std::optional<std::string> handoffPromptForDependent(SessionService& service,
                                                               const store::Session& parent,
                                                               const store::Session& child) {
    return std::nullopt;
  }

  // The MCP servers offered to the session's agent after the user's own; never fails.
  virtual std::vector<config::McpServer> mcpServers(const store::Session& session,
                                                    const LaunchContext& context) {
    return {};
  }

  // The prompt the start sends, from the one it would send (`fresh`: a start of a new conversation
  // that sends the task); never fails.
  virtual std::optional<std::string> prompt(const store::Session& session, std::optional<std::string> prompt,
                                            bool fresh, const LaunchContext& context) {
    return prompt;
  }
};

}  // namespace zunta::session
