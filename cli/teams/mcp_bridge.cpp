/*
 * Runs the team's MCP server over the process's standard streams. The streams are taken first,
 * then the service is opened, the tools are built for one team and one session, and the bridge
 * serves requests through them.
 */
#include <memory>
#include <string>

#include "commands.h"
#include "open_service.h"
#include "session/session_service.h"
#include "teams/team_mcp_bridge.h"
#include "teams/team_mcp_tools.h"

namespace zunta::cli {
namespace {

struct McpBridgeOptions {
  std::string team;
  std::string session;
};

void runMcpBridge(const McpBridgeOptions& options) {
  // First of all, so nothing the set-up prints can reach the protocol stream.
  teams::BridgeStreams streams = teams::BridgeStreams::takeStandardStreams();
  auto service = openSessionService();
  teams::TeamMcpTools tools(options.team, options.session, *service);
  teams::TeamMcpBridge(tools).serve(streams.input, streams.output);
}

}  // namespace

void addMcpBridge(Command& root) {
  Command cmd = root.subcommand("mcp-bridge", "Uso interno: servidor MCP stdio da equipe para agentes.");
  cmd.hidden();
  auto options = std::make_shared<McpBridgeOptions>();
  // Both ids are required on the command line; nothing here falls back to the environment.
  cmd.option("--team", options->team).required();
  cmd.option("--session", options->session).required();
  cmd.run([options] { runMcpBridge(*options); });
}

}  // namespace zunta::cli
