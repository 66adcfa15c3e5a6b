// Scripted tool calls of the stand-in's model, for agents that drive tools of their own MCP servers.
//
// The last user text holding "zunta-mcp: [[TOOL, INPUT], ...]" (a JSON array) makes the model call each TOOL
// with its INPUT in turn, one call per reply, the next one once the previous result is back; after
// the last result it answers "feito.". A TOOL is found in the request's tool list by its own name,
// whatever prefix or namespace the agent gives it: Claude Code lists mcp__zunta-team__team_list_members,
// Codex a namespace mcp__zunta_team holding team_list_members. Claude Code defers MCP tools: while the
// tool is not in the list, the model loads its schema through Claude's ToolSearch tool first.

const marker = "zunta-mcp: ";

// The JSON array that starts at `at`, up to its matching bracket (strings may hold brackets).
function arrayAt(text, at) {
  let depth = 0;
  let inString = false;
  for (let i = at; i < text.length; i++) {
    const c = text[i];
    if (inString) {
      if (c === "\\") i++;
      else if (c === '"') inString = false;
    } else if (c === '"') inString = true;
    else if (c === "[") depth++;
    else if (c === "]" && --depth === 0) {
      try {
        return JSON.parse(text.slice(at, i + 1));
      } catch {
        return null;
      }
    }
  }
  return null;
}

// The script of calls of the last message that holds one, with the items that came after it:
// { calls, after }, or null.
function lastScript(items, isUser, textsOfItem) {
  for (let i = items.length - 1; i >= 0; i--) {
    if (!isUser(items[i])) continue;
    for (const text of textsOfItem(items[i])) {
      const at = text.indexOf(marker);
      if (at < 0) continue;
      const calls = arrayAt(text, at + marker.length);
      if (Array.isArray(calls))
        return { calls: calls.filter((c) => Array.isArray(c) && typeof c[0] === "string"), after: items.slice(i + 1) };
    }
  }
  return null;
}

const textsOf = (content) =>
  typeof content === "string"
    ? [content]
    : (Array.isArray(content) ? content : []).filter((p) => typeof p.text === "string").map((p) => p.text);

// Anthropic Messages: { call: { name, input } }, { text } once the script is done, or null when the
// conversation holds no script (or the request offers no tools: the agent's own side requests).
export function anthropicScripted(body) {
  const messages = body.messages ?? [];
  const tools = (body.tools ?? []).map((t) => t.name).filter(Boolean);
  if (!tools.length) return null;
  const found = lastScript(messages, (m) => m.role === "user", (m) => textsOf(m.content));
  if (!found) return null;
  const script = found.calls;
  const uses = found.after
    .filter((m) => m.role === "assistant" && Array.isArray(m.content))
    .flatMap((m) => m.content.filter((p) => p.type === "tool_use"));
  const made = uses.filter((u) => u.name !== "ToolSearch").length;
  if (made >= script.length) return { text: "feito." };
  const [tool, input = {}] = script[made];
  const listed = tools.find((name) => name === tool || name.endsWith("__" + tool));
  if (listed) return { call: { name: listed, input } };
  // Deferred: its full name is in the list of deferred tools the agent sends once its server is up,
  // and a search loads it. An agent without the tool gets a plain answer after one search.
  const full = new RegExp(`mcp__[A-Za-z0-9_-]+__${tool}\\b`).exec(JSON.stringify(messages))?.[0];
  if (uses.length > 0 && uses[uses.length - 1].name === "ToolSearch")
    return full ? { call: { name: full, input } } : null;
  return { call: { name: "ToolSearch", input: { query: full ? `select:${full}` : tool, max_results: 5 } } };
}

// OpenAI Responses: { call: { name, namespace, input } }, { text }, or null as above (also when the
// agent does not offer the tool).
export function openaiScripted(body) {
  const input = Array.isArray(body.input) ? body.input : [];
  const found = lastScript(input, (i) => i.role === "user", (i) => textsOf(i.content));
  if (!found) return null;
  const script = found.calls;
  const made = found.after.filter((i) => i.type === "function_call").length;
  if (made >= script.length) return { text: "feito." };
  const [tool, args = {}] = script[made];
  for (const t of body.tools ?? []) {
    if (t.type === "function" && (t.name === tool || t.name?.endsWith("__" + tool)))
      return { call: { name: t.name, input: args } };
    if (t.type === "namespace" && (t.tools ?? []).some((f) => f.name === tool))
      return { call: { name: tool, namespace: t.name, input: args } };
  }
  return null;  // an agent without the tool: a plain answer
}
