#pragma once
// An MCP server the user registered once in mcp.toml, handed to the sessions it applies to.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/secret_value.h"

namespace zunta::config {

// The three texts a registration's `projects` entries are compared with (a project's name, folder, id).
struct McpProjectKeys {
  std::string name;
  std::string path;
  std::string id;
};

struct McpServer {
  enum class Transport { stdio, http, sse };

  std::string id;
  std::string name;
  Transport transport = Transport::stdio;
  std::optional<std::string> command;
  std::vector<std::string> args;
  std::map<std::string, foundation::SecretValue> env;
  std::optional<std::string> url;
  std::map<std::string, foundation::SecretValue> headers;
  std::vector<std::string> agents;    // empty: every agent that receives MCP servers
  std::vector<std::string> projects;  // empty: every project

  bool operator==(const McpServer&) const = default;

  // Whether a session of `agent` in `project` (none: no project) gets this server.
  bool applies(const std::string& agent, const std::optional<McpProjectKeys>& project) const;
};

std::string_view toString(McpServer::Transport transport);
std::optional<McpServer::Transport> transportFrom(std::string_view text);

struct McpEntry {
  std::optional<std::string> name;
  std::optional<McpServer::Transport> transport;
  std::optional<std::string> command;
  std::optional<std::vector<std::string>> args;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> url;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<std::vector<std::string>> agents;
  std::optional<std::vector<std::string>> projects;
  std::optional<bool> enabled;

  bool operator==(const McpEntry&) const = default;

  // Throws ConfigError.
  McpServer resolved(const std::string& id) const;
};

}  // namespace zunta::config
