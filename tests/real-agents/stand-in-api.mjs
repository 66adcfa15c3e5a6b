// A stand-in of the model APIs that the real agent CLIs call, served on 127.0.0.1 for tests:
// Anthropic Messages (streaming and not, count_tokens, models), OpenAI Responses and Chat
// Completions (streaming). Nothing here reaches beyond this machine.
//
//   node stand-in-api.mjs LOG_FILE
// prints "port N" once listening; every request is appended to LOG_FILE as one JSON line
// ({method, path, body}). A user text holding "zunta-tool: COMMAND" is answered with a call of the
// agent's shell tool running COMMAND; the tool's result is answered with "feito."; any other text
// with "oi, aqui é o stand-in."; a user text holding "zunta-mcp: [...]" scripts calls of the agent's
// MCP tools (stand-in-tools.mjs). In a conversation that mentions "zunta-slow" anywhere, every
// Anthropic and OpenAI Responses reply takes 3 s between its first and its last event, so the agent
// is seen at work.
import http from "node:http";
import fs from "node:fs";
import { anthropicScripted, openaiScripted } from "./stand-in-tools.mjs";

const logFile = process.argv[2];
const log = (entry) => logFile && fs.appendFileSync(logFile, JSON.stringify(entry) + "\n");

let counter = 0;
const nextId = (prefix) => `${prefix}_${process.pid}_${++counter}`;

// The text of a message's content, whatever its shape.
function textOf(content) {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content.map((part) => part.text ?? part.content ?? "").filter((t) => typeof t === "string").join("\n");
}

// What to answer: { tool: COMMAND } or { text: TEXT }, from the last message of the conversation.
function decide(messages) {
  const last = messages[messages.length - 1] ?? {};
  const parts = Array.isArray(last.content) ? last.content : [];
  const isToolResult = parts.some((p) => p.type === "tool_result") || last.role === "tool" ||
                       last.type === "function_call_output";
  if (isToolResult) return { text: "feito." };
  const match = /zunta-tool: ([^\n<]+)/.exec(textOf(last.content ?? last.output ?? ""));
  if (match) return { tool: match[1].trim() };
  return { text: "oi, aqui é o stand-in." };
}

const usage = { input_tokens: 120, output_tokens: 7, cache_creation_input_tokens: 0, cache_read_input_tokens: 0 };

// The events of one streamed reply; with a pause, the first one goes at once and the rest after it.
function sse(res, events, pauseMs = 0) {
  res.writeHead(200, { "content-type": "text/event-stream", "cache-control": "no-cache" });
  const send = ([name, data]) => {
    if (name) res.write(`event: ${name}\n`);
    res.write(`data: ${typeof data === "string" ? data : JSON.stringify(data)}\n\n`);
  };
  if (!pauseMs) {
    events.forEach(send);
    return res.end();
  }
  send(events[0]);
  setTimeout(() => {
    events.slice(1).forEach(send);
    res.end();
  }, pauseMs);
}

function anthropicMessage(body, res) {
  const answer = anthropicScripted(body) ?? decide(body.messages ?? []);
  const pause = JSON.stringify(body.messages ?? []).includes("zunta-slow") ? 3000 : 0;
  const id = nextId("msg");
  const model = body.model ?? "claude-sonnet-4-5";
  const block = answer.call
    ? { type: "tool_use", id: nextId("toolu"), name: answer.call.name, input: answer.call.input }
    : answer.tool
    ? { type: "tool_use", id: nextId("toolu"), name: "Bash", input: { command: answer.tool, description: "Roda o comando" } }
    : { type: "text", text: answer.text };
  const calls = block.type === "tool_use";
  const stop = calls ? "tool_use" : "end_turn";
  if (!body.stream) {
    res.writeHead(200, { "content-type": "application/json" });
    res.end(JSON.stringify({ id, type: "message", role: "assistant", model, content: [block], stop_reason: stop,
                             stop_sequence: null, usage }));
    return;
  }
  const start = calls ? { ...block, input: {} } : { type: "text", text: "" };
  const delta = calls
    ? { type: "input_json_delta", partial_json: JSON.stringify(block.input) }
    : { type: "text_delta", text: answer.text };
  sse(res, [
    ["message_start", { type: "message_start", message: { id, type: "message", role: "assistant", model, content: [],
                                                          stop_reason: null, stop_sequence: null,
                                                          usage: { ...usage, output_tokens: 1 } } }],
    ["content_block_start", { type: "content_block_start", index: 0, content_block: start }],
    ["content_block_delta", { type: "content_block_delta", index: 0, delta }],
    ["content_block_stop", { type: "content_block_stop", index: 0 }],
    ["message_delta", { type: "message_delta", delta: { stop_reason: stop, stop_sequence: null },
                        usage: { output_tokens: usage.output_tokens } }],
    ["message_stop", { type: "message_stop" }],
  ], pause);
}

// OpenAI Responses (Codex): one streamed text reply, or one function call of a scripted tool.
function openaiResponse(body, res) {
  const input = Array.isArray(body.input) ? body.input : [];
  const answer = openaiScripted(body) ??
                 decide(input.filter((item) => item.role === "user" || item.type === "function_call_output"));
  const id = nextId("resp");
  if (answer.call) return openaiFunctionCall(id, answer.call, res);
  const pause = JSON.stringify(input).includes("zunta-slow") ? 3000 : 0;
  const itemId = nextId("msg");
  const text = answer.text ?? "oi, aqui é o stand-in.";
  const item = { type: "message", id: itemId, role: "assistant", status: "completed",
                 content: [{ type: "output_text", text, annotations: [] }] };
  const tokens = { input_tokens: 120, input_tokens_details: { cached_tokens: 0 }, output_tokens: 7,
                   output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 127 };
  sse(res, [
    ["response.created", { type: "response.created", response: { id, object: "response", status: "in_progress" } }],
    ["response.output_item.added", { type: "response.output_item.added", output_index: 0,
                                     item: { ...item, status: "in_progress", content: [] } }],
    ["response.output_text.delta", { type: "response.output_text.delta", item_id: itemId, output_index: 0,
                                     content_index: 0, delta: text }],
    ["response.output_item.done", { type: "response.output_item.done", output_index: 0, item }],
    ["response.completed", { type: "response.completed", response: { id, object: "response", status: "completed",
                                                                     output: [item], usage: tokens } }],
  ], pause);
}

const responseTokens = { input_tokens: 120, input_tokens_details: { cached_tokens: 0 }, output_tokens: 7,
                         output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 127 };

function openaiFunctionCall(id, call, res) {
  const item = { type: "function_call", id: nextId("fc"), call_id: nextId("call"), name: call.name,
                 ...(call.namespace ? { namespace: call.namespace } : {}),
                 arguments: JSON.stringify(call.input), status: "completed" };
  sse(res, [
    ["response.created", { type: "response.created", response: { id, object: "response", status: "in_progress" } }],
    ["response.output_item.added", { type: "response.output_item.added", output_index: 0,
                                     item: { ...item, status: "in_progress", arguments: "" } }],
    ["response.function_call_arguments.done", { type: "response.function_call_arguments.done", item_id: item.id,
                                                output_index: 0, arguments: item.arguments }],
    ["response.output_item.done", { type: "response.output_item.done", output_index: 0, item }],
    ["response.completed", { type: "response.completed", response: { id, object: "response", status: "completed",
                                                                     output: [item], usage: responseTokens } }],
  ]);
}

// OpenAI Chat Completions (OpenCode through an OpenAI-compatible provider): one streamed text reply.
function chatCompletion(body, res) {
  const answer = decide(body.messages ?? []);
  const id = nextId("chatcmpl");
  const text = answer.text ?? "oi, aqui é o stand-in.";
  const chunk = (delta, finish, extra = {}) => ({ id, object: "chat.completion.chunk", created: 0, model: body.model,
                                                   choices: [{ index: 0, delta, finish_reason: finish }], ...extra });
  if (!body.stream) {
    res.writeHead(200, { "content-type": "application/json" });
    return res.end(JSON.stringify({ id, object: "chat.completion", created: 0, model: body.model,
                                    choices: [{ index: 0, message: { role: "assistant", content: text },
                                                finish_reason: "stop" }],
                                    usage: { prompt_tokens: 120, completion_tokens: 7, total_tokens: 127 } }));
  }
  sse(res, [
    [null, chunk({ role: "assistant", content: "" }, null)],
    [null, chunk({ content: text }, null)],
    [null, chunk({}, "stop", { usage: { prompt_tokens: 120, completion_tokens: 7, total_tokens: 127 } })],
    [null, "[DONE]"],
  ]);
}

// Gemini API (Gemini CLI): one streamed or whole text reply.
function geminiContent(body, path, res) {
  const contents = (body.contents ?? []).map((c) => ({ role: c.role, content: (c.parts ?? []).map((p) => ({ text: p.text })) }));
  const answer = decide(contents.filter((c) => c.role === "user"));
  const reply = { candidates: [{ content: { role: "model", parts: [{ text: answer.text ?? "oi, aqui é o stand-in." }] },
                                 finishReason: "STOP", index: 0 }],
                  usageMetadata: { promptTokenCount: 120, candidatesTokenCount: 7, totalTokenCount: 127 } };
  if (path.includes(":streamGenerateContent")) return sse(res, [[null, reply]]);
  if (path.includes(":countTokens")) {
    res.writeHead(200, { "content-type": "application/json" });
    return res.end(JSON.stringify({ totalTokens: 120 }));
  }
  res.writeHead(200, { "content-type": "application/json" });
  res.end(JSON.stringify(reply));
}

const server = http.createServer((req, res) => {
  let raw = "";
  req.on("data", (chunk) => (raw += chunk));
  req.on("end", () => {
    let body = {};
    try { body = raw ? JSON.parse(raw) : {}; } catch { body = { unparsed: raw.slice(0, 2000) }; }
    const path = req.url.split("?")[0];
    log({ method: req.method, path, body });
    if (req.method === "POST" && path.endsWith("/messages/count_tokens")) {
      res.writeHead(200, { "content-type": "application/json" });
      return res.end(JSON.stringify({ input_tokens: 120 }));
    }
    if (req.method === "POST" && path.endsWith("/messages")) return anthropicMessage(body, res);
    if (req.method === "POST" && path.includes("/models/") && path.includes(":")) return geminiContent(body, path, res);
    if (req.method === "POST" && path.endsWith("/responses")) return openaiResponse(body, res);
    if (req.method === "POST" && path.endsWith("/chat/completions")) return chatCompletion(body, res);
    if (req.method === "GET" && path.endsWith("/models")) {
      res.writeHead(200, { "content-type": "application/json" });
      return res.end(JSON.stringify({ data: [{ id: "claude-sonnet-4-5", type: "model", display_name: "Claude Sonnet 4.5",
                                               created_at: "2025-09-29T00:00:00Z" }], has_more: false,
                                      first_id: "claude-sonnet-4-5", last_id: "claude-sonnet-4-5", object: "list" }));
    }
    res.writeHead(404, { "content-type": "application/json" });
    res.end(JSON.stringify({ error: { type: "not_found_error", message: "stand-in: " + path } }));
  });
});
server.listen(0, "127.0.0.1", () => console.log(`port ${server.address().port}`));
