#pragma once
// The five tools of the team MCP server, behind the one interface the protocol talks to: the bridge
// (team_mcp_bridge.h) parses, dispatches and encodes; a TeamTools does the team's work.
#include <nlohmann/json.hpp>
#include <string_view>

namespace zunta::teams {

class TeamTools {
 public:
  virtual ~TeamTools() = default;

  // Throws when the calling session may not use the tools. The bridge asks before every call, for a
  // known tool name or not, so a session that leaves the team loses the tools at once.
  virtual void checkCaller() = 0;

  // Each answers its answer object (the bridge encodes it) or throws; a thrown error's message
  // becomes the client's error text. The arguments object is the one the client sent.
  virtual nlohmann::json listMembers() = 0;
  virtual nlohmann::json spawnMember(const nlohmann::json& arguments) = 0;
  virtual nlohmann::json delegate(const nlohmann::json& arguments) = 0;
  virtual nlohmann::json readOutput(const nlohmann::json& arguments) = 0;
  virtual nlohmann::json stopMember(const nlohmann::json& arguments) = 0;
};

// A task the agent's terminal would run as a command: after trimming white space and line breaks it
// begins with "!" or "/".
bool isCommandText(std::string_view text);

}  // namespace zunta::teams
