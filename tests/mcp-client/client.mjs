// Drives a stdio MCP server with the official TypeScript SDK client, as an agent does: the server is
// started from one entry of an `--mcp-config` document (command, args, env) and nothing else, so it
// gets only the SDK's default variables (HOME, LOGNAME, PATH, SHELL, TERM, USER) plus that env.
//
//   node client.mjs <mcp-config.json> <server id> ['[{"name": "...", "arguments": {...}}, ...]']
//
// Connects (initialize, then the initialized notification), lists the tools, makes the calls in
// order and prints one JSON object: serverVersion, capabilities, tools, results (one per call) and
// the server's stderr. Any protocol fault the SDK sees ends it with status 1 and the error on stderr.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';

// The SDK pinned with the other test CLIs, in tests/node.
const require = createRequire(new URL('../node/package.json', import.meta.url));
const { Client } = require('@modelcontextprotocol/sdk/client/index.js');
const { StdioClientTransport } = require('@modelcontextprotocol/sdk/client/stdio.js');

const [configFile, serverId, callsText = '[]'] = process.argv.slice(2);
const server = JSON.parse(readFileSync(configFile, 'utf8')).mcpServers?.[serverId];
if (!server) {
  console.error(`no server ${serverId} in ${configFile}`);
  process.exit(2);
}

const transport = new StdioClientTransport({
  command: server.command,
  args: server.args ?? [],
  env: server.env,
  stderr: 'pipe',
});
let stderr = '';
transport.stderr.on('data', (chunk) => {
  stderr += chunk;
});

// Well under the SDK's 60 s, so a reply that never comes fails the test soon.
const options = { timeout: 20000 };
const client = new Client({ name: 'zunta-tests', version: '1.0.0' });
try {
  await client.connect(transport, options);
  const { tools } = await client.listTools(undefined, options);
  const results = [];
  for (const call of JSON.parse(callsText)) results.push(await client.callTool(call, undefined, options));
  await client.close();
  const output = {
    serverVersion: client.getServerVersion(),
    capabilities: client.getServerCapabilities(),
    tools,
    results,
    stderr,
  };
  process.stdout.write(JSON.stringify(output) + '\n');
} catch (error) {
  console.error(`${error?.stack ?? error}\n--- server stderr ---\n${stderr}`);
  await client.close().catch(() => {});
  process.exit(1);
}
