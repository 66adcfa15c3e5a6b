#pragma once
// The team MCP server: JSON-RPC 2.0 over a pair of streams, one compact JSON object per line, MCP
// revision "2024-11-05". It keeps no state between messages (no handshake, no open calls); the
// tools it offers are a TeamTools.
//
//   auto streams = BridgeStreams::takeStandardStreams();  // before anything else can print
//   TeamMcpTools tools(teamId, sessionId, service);
//   TeamMcpBridge(tools).serve(streams.input, streams.output);
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "teams/team_tools.h"

namespace zunta::teams {

// The protocol's two streams, moved off descriptors 0 and 1: replies are the only thing that reaches
// the client's stdout, and nothing else in the process (a library's print, a child that inherits
// descriptor 1 or 0) can write into the protocol or read from it.
struct BridgeStreams {
  int input = -1;
  int output = -1;

  // Ignores SIGPIPE (a client that went away must not kill the server), keeps private close-on-exec
  // copies of stdin and stdout, then points descriptor 1 at stderr and descriptor 0 at /dev/null.
  static BridgeStreams takeStandardStreams();
};

class TeamMcpBridge {
 public:
  static constexpr std::string_view protocolVersion = "2024-11-05";
  static constexpr std::string_view serverName = "zunta-team";

  explicit TeamMcpBridge(TeamTools& tools) : tools_(tools) {}

  // The read loop: one message per line ("\n" or "\r\n"; a last line without one still counts),
  // each reply written whole before the next line is read. Returns at end of input or when the input
  // cannot be read; a reply that cannot be written is lost and the loop goes on.
  void serve(int input, int output);

  // One message's reply line (replyLine), or none (blank lines and notifications are answered by
  // nothing). The reply's id is the request's exactly as it came, also a number no double or 64-bit
  // integer holds (2^64 + 1, 1e+30 written as 1000000000000000000000000000000).
  std::optional<std::string> answer(std::string_view line);
  // One message's reply, or none; a numeric id with a fraction, an exponent or past 64 bits is the
  // parser's number, which `answer` replaces with the request's own text.
  std::optional<nlohmann::json> handleMessage(std::string_view line);
  // The tool result of one call: the caller check first, then the tool. Never throws.
  nlohmann::json callTool(const std::string& name, const nlohmann::json& arguments);

  // The five tool descriptors, in the order "tools/list" gives them.
  static const nlohmann::json& toolSchemas();

  static nlohmann::json resultResponse(const nlohmann::json& id, nlohmann::json result);
  static nlohmann::json errorResponse(const nlohmann::json& id, int code, const std::string& message);
  // A failed tool's result: the message as plain text, made valid UTF-8.
  static nlohmann::json toolError(std::string_view message);
  // Pretty-printed, keys sorted, "/" unescaped; none when the value cannot be encoded.
  static std::optional<std::string> jsonString(const nlohmann::json& value);
  // The reply as one compact line with its "\n". A reply that cannot be encoded becomes the
  // internal error (-32603) for its id, so the client is never left waiting.
  static std::string replyLine(const nlohmann::json& reply);
  // Every text of the value (keys included) made valid UTF-8: invalid bytes become U+FFFD.
  static nlohmann::json validUtf8(const nlohmann::json& value);

 private:
  struct Message {
    nlohmann::json value;              // discarded when the line is not one JSON value
    std::optional<std::string> rawId;  // the text of a top-level numeric "id" the parser may not keep
  };
  static Message readMessage(std::string_view line);
  std::optional<nlohmann::json> reply(const nlohmann::json& message);
  nlohmann::json runTool(const std::string& name, const nlohmann::json& arguments);

  TeamTools& tools_;
};

}  // namespace zunta::teams
