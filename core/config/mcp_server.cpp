/*
 * Builds a validated MCP server from its entry and decides which sessions receive it.
 * McpEntry::resolved checks the id, settles the transport, requires the one key that transport
 * needs and then fills the rest, throwing ConfigError at the first problem. McpServer::applies
 * later filters by agent and by project, an empty list meaning no restriction.
 */
#include "config/mcp_server.h"

#include <algorithm>

#include "foundation/config_error.h"
#include "foundation/text.h"

namespace zunta::config {
namespace {

// ASCII only: "git_2-a" passes, while "a.b", "é" and the empty text do not. The cast matters
// because isalnum is undefined for negative char values, and the 0x80 test runs first so the
// locale cannot admit other letters.
bool isServerId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) || u == '_' || u == '-');
  });
}

// An absent table and an empty one both give an empty map.
std::map<std::string, foundation::SecretValue> parseValues(
    const std::optional<std::map<std::string, std::string>>& table) {
  std::map<std::string, foundation::SecretValue> result;
  if (table)
    for (const auto& [name, value] : *table) result.emplace(name, foundation::SecretValue::parse(value));
  return result;
}

}  // namespace

std::string_view toString(McpServer::Transport transport) {
  switch (transport) {
    case McpServer::Transport::stdio:
      return "stdio";
    case McpServer::Transport::http:
      return "http";
    case McpServer::Transport::sse:
      return "sse";
  }
  return "";
}

// Compares with toString, so each spelling lives in one place and case matters. A new transport
// must be added to this list as well as to the switch.
std::optional<McpServer::Transport> transportFrom(std::string_view text) {
  for (auto transport : {McpServer::Transport::stdio, McpServer::Transport::http, McpServer::Transport::sse})
    if (toString(transport) == text) return transport;
  return std::nullopt;
}

bool McpServer::applies(const std::string& agent, const std::optional<McpProjectKeys>& project) const {
  // Agents match by exact text, unlike the projects below. With agents {"claude"} and no projects,
  // "claude" matches in any project or none, and "codex" never does.
  if (!agents.empty() && std::find(agents.begin(), agents.end(), agent) == agents.end()) return false;
  if (projects.empty()) return true;
  // A server limited to certain projects is withheld from a session that has none.
  if (!project) return false;
  return std::any_of(projects.begin(), projects.end(), [&](const std::string& wanted) {
    return foundation::canonicallyEqual(wanted, project->name) ||
           foundation::canonicallyEqual(wanted, project->path) ||
           foundation::canonicallyEqual(wanted, project->id);
  });
}

McpServer McpEntry::resolved(const std::string& id) const {
  const std::string section = "mcp." + id;
  if (!isServerId(id)) throw ConfigError::invalidValue(section, "id", "use só letras, números, - e _");
  McpServer server;
  // The mere presence of url selects http, so `url = ""` without a transport fails below for a
  // missing url, not a missing command. sse is never inferred and must be written.
  server.transport = transport.value_or(url ? McpServer::Transport::http : McpServer::Transport::stdio);
  if (server.transport == McpServer::Transport::stdio) {
    if (!command || command->empty()) throw ConfigError::missingField(section, "command");
  } else if (!url || url->empty()) {
    throw ConfigError::missingField(section, "url");
  }
  server.env = parseValues(env);
  server.headers = parseValues(headers);
  server.id = id;
  server.name = name.value_or(id);
  // Both are copied whatever the transport, so a stdio server may still carry a url; readers must
  // go by `transport`, not by which field is set.
  server.command = command;
  server.url = url;
  server.args = args.value_or(std::vector<std::string>{});
  server.agents = agents.value_or(std::vector<std::string>{});
  server.projects = projects.value_or(std::vector<std::string>{});
  return server;
}

}  // namespace zunta::config
