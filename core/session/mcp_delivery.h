#pragma once
// The MCP servers offered to one session, turned into what the agent's adapter understands:
// command-line arguments (Claude, Codex) or a configuration variable (OpenCode). Secret values never
// enter the generated text: they move into the launch environment under a variable of their own.
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "config/agent_definition.h"
#include "config/mcp_server.h"
#include "foundation/secret_value.h"

namespace zunta::session {

struct McpLaunch {
  std::vector<std::string> args;
  std::map<std::string, foundation::SecretValue> env;
  std::map<std::string, std::string> files;  // no adapter writes files; kept for the launch plan

  bool isEmpty() const { return args.empty() && env.empty() && files.empty(); }
  bool operator==(const McpLaunch&) const = default;

  // Servers in delivery order. Throws ZuntaError::invalid when two secrets with different values
  // would land in the same variable (one server's credential must never reach another).
  // runDir and sessionId are accepted for adapters that need files; none does yet.
  static McpLaunch build(const std::vector<config::McpServer>& servers, config::McpAdapter adapter,
                         const std::filesystem::path& runDir, const std::string& sessionId);

  // A TOML key: bare when it matches ^[A-Za-z0-9_-]+$, else a basic string.
  static std::string tomlKey(std::string_view key);
  // A TOML basic string, quotes included: backslash, quote and every control character escaped.
  static std::string tomlString(std::string_view text);
  // Compact JSON with sorted keys, "/" unescaped, UTF-8 kept; "{}" when it cannot be encoded.
  static std::string json(const nlohmann::json& value);
  // ZUNTA_MCP_ + the upper-cased server id and key, every non-letter, non-number made "_".
  static std::string varName(std::string_view serverId, std::string_view key);
};

}  // namespace zunta::session
