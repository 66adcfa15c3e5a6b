/*
 * Translates a list of MCP servers into the arguments and environment variables that one kind of
 * agent reads. build picks the agent's builder, which writes each server in that agent's format
 * and passes every secret to one SecretVariables. That object puts the secret into the launch's
 * environment, while the configuration text holds only the variable's name. The secrets are still
 * references at this point and are not resolved here.
 */
#include "session/mcp_delivery.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <utility>

#include "config/toml_text.h"
#include "foundation/zunta_error.h"

namespace zunta::session {
namespace {

using foundation::SecretValue;
using Transport = config::McpServer::Transport;

const std::string* literalText(const SecretValue& value) {
  return value.isSecret() ? nullptr : &value.text();
}

// Collects the variables of one delivery and refuses to let two different secrets share a name.
class SecretVariables {
 public:
  // Keeps a reference to the map, so the launch that owns it has to outlive this object; each
  // builder declares the launch first.
  explicit SecretVariables(std::map<std::string, SecretValue>& env) : env_(env) {}

  // Repeating a name with an equal value is harmless, as one variable serves both uses. Different
  // values cannot share it, because one server would receive the other's secret. Two pairs can
  // meet in one name: id "a-b" with key "c" and id "a" with key "b_c" both give ZUNTA_MCP_A_B_C.
  void put(const std::string& name, const SecretValue& value, const std::string& serverId,
           const std::string& key) {
    auto found = owners_.find(name);
    if (found != owners_.end()) {
      // at() finds the name because an owner is recorded only together with its variable.
      if (env_.at(name) == value) return;
      throw foundation::ZuntaError::invalid("Os servidores MCP " + found->second.first + " (chave " +
                                            found->second.second + ") e " + serverId + " (chave " + key +
                                            ") usam a mesma variável " + name +
                                            " com valores diferentes; renomeie uma das chaves em mcp.toml");
    }
    // The owner is kept for the error text, which names both servers and keys so the user can tell
    // what to rename.
    owners_.emplace(name, std::make_pair(serverId, key));
    env_.insert_or_assign(name, value);
  }

 private:
  std::map<std::string, SecretValue>& env_;
  std::map<std::string, std::pair<std::string, std::string>> owners_;
};

// The text written for one environment or header value: the literal, or a reference to the
// variable that carries the secret, in the agent's own expansion syntax.
std::string deliveredValue(const SecretValue& value, const config::McpServer& server, const std::string& key,
                           SecretVariables& variables, const char* open, const char* close) {
  if (const std::string* text = literalText(value)) return *text;
  std::string name = McpLaunch::varName(server.id, key);
  variables.put(name, value, server.id, key);
  // For server "git" and key "token", the result is "${ZUNTA_MCP_GIT_TOKEN}" for Claude and
  // "{env:ZUNTA_MCP_GIT_TOKEN}" for OpenCode.
  return open + name + close;
}

nlohmann::json valueObject(const std::map<std::string, SecretValue>& values, const config::McpServer& server,
                           SecretVariables& variables, const char* open, const char* close) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : values)
    object[key] = deliveredValue(value, server, key, variables, open, close);
  return object;
}

// Puts all servers into one JSON object passed as a single argument. The agent expands the
// "${...}" references from its own environment, which is why launch.env has to reach its process.
McpLaunch buildClaude(const std::vector<config::McpServer>& servers) {
  McpLaunch launch;
  SecretVariables variables(launch.env);
  nlohmann::json all = nlohmann::json::object();
  for (const auto& server : servers) {
    nlohmann::json object = nlohmann::json::object();
    if (server.transport == Transport::stdio) {
      if (server.command) object["command"] = *server.command;
      object["args"] = server.args;
      if (!server.env.empty()) object["env"] = valueObject(server.env, server, variables, "${", "}");
    } else {
      object["type"] = server.transport == Transport::http ? "http" : "sse";
      if (server.url) object["url"] = *server.url;
      if (!server.headers.empty())
        object["headers"] = valueObject(server.headers, server, variables, "${", "}");
    }
    all[server.id] = std::move(object);
  }
  // The inner braces form a key and value pair, so the JSON library builds an object with the one
  // member mcpServers and not an array.
  launch.args = {"--mcp-config", McpLaunch::json(nlohmann::json{{"mcpServers", std::move(all)}})};
  return launch;
}

// The pieces passed here are quoted strings or key=value texts and so not empty; an empty result
// therefore means that no comma is due yet.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += ',';
    out += part;
  }
  return out;
}

// Builds the inside of a TOML inline table, such as command="srv",args=["-v"],env={"A"="1"} in
// outline; tomlKey decides how a key is written. Literals and secrets go into separate entries
// because only the names of the secrets may appear in the text.
std::string codexStdio(const config::McpServer& server, SecretVariables& variables) {
  std::vector<std::string> parts;
  parts.push_back("command=" + McpLaunch::tomlString(server.command.value_or("")));
  std::vector<std::string> args;
  for (const auto& arg : server.args) args.push_back(McpLaunch::tomlString(arg));
  parts.push_back("args=[" + joined(args) + "]");
  std::vector<std::string> literals, passed;
  for (const auto& [key, value] : server.env) {  // std::map: ascending key order
    if (const std::string* text = literalText(value)) {
      literals.push_back(McpLaunch::tomlKey(key) + "=" + McpLaunch::tomlString(*text));
    } else {
      // Codex passes these from its own environment to the server under the same name.
      variables.put(key, value, server.id, key);
      // The variable has to bear the key's own name here, without a prefix. Two servers that both
      // use TOKEN with different secrets therefore end in the error thrown by put.
      passed.push_back(McpLaunch::tomlString(key));
    }
  }
  // The tables for variables are left out when empty, unlike args, which is written even as [].
  if (!literals.empty()) parts.push_back("env={" + joined(literals) + "}");
  if (!passed.empty()) parts.push_back("env_vars=[" + joined(passed) + "]");
  return joined(parts);
}

// Serves http and sse alike, as only the address and the headers are written.
std::string codexRemote(const config::McpServer& server, SecretVariables& variables) {
  std::vector<std::string> parts;
  parts.push_back("url=" + McpLaunch::tomlString(server.url.value_or("")));
  std::vector<std::string> literals, fromEnv;
  for (const auto& [key, value] : server.headers) {
    if (const std::string* text = literalText(value)) {
      literals.push_back(McpLaunch::tomlKey(key) + "=" + McpLaunch::tomlString(*text));
    } else {
      // A header entry maps the header to a variable of any name, so the prefixed name can be used
      // and equal headers of two servers stay apart.
      std::string name = McpLaunch::varName(server.id, key);
      variables.put(name, value, server.id, key);
      fromEnv.push_back(McpLaunch::tomlKey(key) + "=" + McpLaunch::tomlString(name));
    }
  }
  if (!literals.empty()) parts.push_back("http_headers={" + joined(literals) + "}");
  if (!fromEnv.empty()) parts.push_back("env_http_headers={" + joined(fromEnv) + "}");
  return joined(parts);
}

// Gives each server its own -c override, for example mcp_servers.git={command="srv",args=[]}. One
// SecretVariables spans the loop, so clashes between servers are noticed.
McpLaunch buildCodex(const std::vector<config::McpServer>& servers) {
  McpLaunch launch;
  SecretVariables variables(launch.env);
  for (const auto& server : servers) {
    std::string body =
        server.transport == Transport::stdio ? codexStdio(server, variables) : codexRemote(server, variables);
    launch.args.push_back("-c");
    launch.args.push_back("mcp_servers." + server.id + "={" + body + "}");
  }
  return launch;
}

// Delivers everything through the environment and adds no arguments: the secrets as single
// variables and the configuration as one JSON text.
McpLaunch buildOpenCode(const std::vector<config::McpServer>& servers) {
  McpLaunch launch;
  SecretVariables variables(launch.env);
  nlohmann::json all = nlohmann::json::object();
  for (const auto& server : servers) {
    nlohmann::json object = nlohmann::json::object();
    object["enabled"] = true;
    if (server.transport == Transport::stdio) {
      object["type"] = "local";
      // The program and its arguments form one list here, with the program first. A missing
      // command leaves an empty first element, so the arguments keep their places.
      std::vector<std::string> command{server.command.value_or("")};
      command.insert(command.end(), server.args.begin(), server.args.end());
      object["command"] = command;
      if (!server.env.empty())
        object["environment"] = valueObject(server.env, server, variables, "{env:", "}");
    } else {
      object["type"] = "remote";
      object["url"] = server.url.value_or("");
      if (!server.headers.empty())
        object["headers"] = valueObject(server.headers, server, variables, "{env:", "}");
    }
    all[server.id] = std::move(object);
  }
  // Cannot overwrite a secret's variable, since the names made by varName begin with ZUNTA_MCP_.
  launch.env.insert_or_assign("OPENCODE_CONFIG_CONTENT",
                              SecretValue::literal(McpLaunch::json(nlohmann::json{{"mcp", std::move(all)}})));
  return launch;
}

}  // namespace

McpLaunch McpLaunch::build(const std::vector<config::McpServer>& servers, config::McpAdapter adapter,
                           const std::filesystem::path& runDir, const std::string& sessionId) {
  // Without servers the launch stays empty, so the agent gets no configuration option or variable
  // at all.
  if (servers.empty()) return McpLaunch();
  switch (adapter) {
    case config::McpAdapter::claude:
      return buildClaude(servers);
    case config::McpAdapter::codex:
      return buildCodex(servers);
    case config::McpAdapter::opencode:
      return buildOpenCode(servers);
  }
  return McpLaunch();
}

std::string McpLaunch::tomlString(std::string_view text) { return config::tomlString(text); }

std::string McpLaunch::tomlKey(std::string_view key) { return config::tomlKey(key); }

// Text that is not valid UTF-8 makes dump throw; the agent then receives an empty object and the
// launch goes on without these servers.
std::string McpLaunch::json(const nlohmann::json& value) {
  try {
    return value.dump();
  } catch (const nlohmann::json::exception&) {
    return "{}";
  }
}

// Builds a variable name from the server and the key: "my-srv" and "api.key" give
// ZUNTA_MCP_MY_SRV_API_KEY. Different inputs can give the same name, which SecretVariables::put
// has to catch.
std::string McpLaunch::varName(std::string_view serverId, std::string_view key) {
  std::string joinedText = std::string(serverId) + "_" + std::string(key);
  icu::UnicodeString upper = icu::UnicodeString::fromUTF8(joinedText);
  // The root locale keeps the name the same on every machine; under Turkish rules "i" would become
  // a dotted capital.
  upper.toUpper(icu::Locale::getRoot());
  icu::UnicodeString mapped;
  for (int32_t i = 0; i < upper.length();) {
    UChar32 c = upper.char32At(i);
    // Letters and numbers of any script are kept, so "é" becomes "É" and not an underscore.
    bool keep = (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
    mapped.append(keep ? c : UChar32('_'));
    // Moves by whole code points, so a character stored as two UTF-16 units is replaced by one
    // underscore and not two.
    i += U16_LENGTH(c);
  }
  std::string out = "ZUNTA_MCP_";
  mapped.toUTF8String(out);
  return out;
}

}  // namespace zunta::session
