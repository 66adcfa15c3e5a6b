/*
 * Decodes the agents text into one entry per id, checking the type of each value but not whether
 * the entry is complete. decodeAgents hands decodeAgent to the shared table walker, and
 * decodeAgent reads the keys of a single table, leaving the nested model_config to its own helper.
 * Absent keys stay absent, which AgentEntry::merged depends on to tell what an overlay sets;
 * defaults and pattern checks belong to AgentEntry::resolved.
 */
#include "config/entry_decoding.h"
#include "config/toml_reader.h"

namespace zunta::config {
namespace {

// None when the table is absent, but a table with only one of its two keys is an error, not a
// partial target.
std::optional<ModelConfigTarget> modelConfig(const TomlReader& reader, const toml::table& entry,
                                             const std::string& path) {
  const toml::table* table = reader.table(entry, "model_config", path);
  if (!table) return std::nullopt;
  std::string tablePath = TomlReader::join(path, "model_config");
  auto env = reader.string(*table, "env", tablePath);
  auto key = reader.string(*table, "key", tablePath);
  // The return below dereferences both values, so it depends on `fail` throwing and not coming
  // back.
  if (!env || !key)
    reader.fail(*entry.get("model_config"), tablePath + " precisa das chaves \"env\" e \"key\"");
  return ModelConfigTarget{*env, *key};
}

AgentEntry decodeAgent(const TomlReader& r, const toml::table& t, const std::string& p) {
  AgentEntry e;
  e.name = r.string(t, "name", p);
  e.cmd = r.string(t, "cmd", p);
  e.prompt = r.strings(t, "prompt", p);
  e.promptVia = r.word<PromptVia>(t, "prompt_via", p, promptViaFrom, "args ou keys");
  e.fresh = r.strings(t, "fresh", p);
  e.assignId = r.strings(t, "assign_id", p);
  e.fork = r.strings(t, "fork", p);
  e.resume = r.strings(t, "resume", p);
  // An empty list must stay distinct from an absent key: empty means the plain start continues the
  // last conversation, absent means the agent cannot.
  e.continueArgs = r.strings(t, "continue", p);
  e.model = r.strings(t, "model", p);
  e.args = r.strings(t, "args", p);
  e.env = r.stringTable(t, "env", p);
  e.status = r.word<StatusMode>(t, "status", p, statusModeFrom, "hooks, output, silence ou none");
  e.hooks = r.string(t, "hooks", p);
  e.mcp = r.word<McpAdapter>(t, "mcp", p, mcpAdapterFrom, "claude, codex ou opencode");
  e.busy = r.string(t, "busy", p);
  e.waiting = r.string(t, "waiting", p);
  e.ready = r.string(t, "ready", p);
  e.resumeMissing = r.string(t, "resume_missing", p);
  // Held as long long in the entry while AgentDefinition stores an int, so the narrowing is still
  // to be done when the entry is resolved.
  e.idleAfter = r.integer(t, "idle_after", p);
  e.version = r.strings(t, "version", p);
  e.install = r.string(t, "install", p);
  e.update = r.string(t, "update", p);
  e.enabled = r.boolean(t, "enabled", p);
  e.title = r.strings(t, "title", p);
  e.titleModel = r.string(t, "title_model", p);
  e.terminalTitle = r.string(t, "terminal_title", p);
  e.trust = r.word<foundation::TrustAdapter>(t, "trust", p, foundation::TrustPresets::adapter, "claude");
  e.modelConfig = modelConfig(r, t, p);
  e.models = r.strings(t, "models", p);
  e.nativeProvider = r.string(t, "native_provider", p);
  e.gitExclude = r.strings(t, "git_exclude", p);
  return e;
}

}  // namespace

std::map<std::string, AgentEntry> decodeAgents(std::string_view text, const std::string& file) {
  return decodeTables<AgentEntry>(text, file, "agents", decodeAgent);
}

}  // namespace zunta::config
