/*
 * Turns agent entries from the configuration into definitions the program can use. An entry is a
 * set of optional fields: merged() lays one entry over another, and resolved() validates the
 * result and fills the gaps with defaults. The definition then answers questions that depend on
 * several fields, such as the status mode in effect or the executable's name. The conversions
 * between enums and their configuration words also live here.
 */
#include "config/agent_definition.h"

#include "foundation/command_words.h"
#include "foundation/config_error.h"
#include "foundation/environment_expansion.h"
#include "foundation/hook_presets.h"
#include "foundation/regex.h"
#include "foundation/secret_value.h"
#include "foundation/text.h"

namespace zunta::config {

std::string_view toString(StatusMode mode) {
  // There is no default case, so a compiler can warn when a new mode is left out. The return after
  // the switch covers a value outside the enum.
  switch (mode) {
    case StatusMode::hooks:
      return "hooks";
    case StatusMode::output:
      return "output";
    case StatusMode::silence:
      return "silence";
    case StatusMode::none:
      return "none";
  }
  return "";
}

std::string_view toString(PromptVia via) {
  return via == PromptVia::args ? "args" : "keys";
}

std::string_view toString(McpAdapter adapter) {
  switch (adapter) {
    case McpAdapter::claude:
      return "claude";
    case McpAdapter::codex:
      return "codex";
    case McpAdapter::opencode:
      return "opencode";
  }
  return "";
}

std::optional<StatusMode> statusModeFrom(std::string_view text) {
  // Searches with toString(), so the spelling of a mode is written in one place. The match is
  // exact: "Hooks" gives nullopt.
  for (StatusMode mode : kAllStatusModes)
    if (toString(mode) == text) return mode;
  return std::nullopt;
}

// Spelled out by hand, so a new value must be added both here and in toString().
std::optional<PromptVia> promptViaFrom(std::string_view text) {
  if (text == "args") return PromptVia::args;
  if (text == "keys") return PromptVia::keys;
  return std::nullopt;
}

std::optional<McpAdapter> mcpAdapterFrom(std::string_view text) {
  for (McpAdapter adapter : kAllMcpAdapters)
    if (toString(adapter) == text) return adapter;
  return std::nullopt;
}

// Text for display, naming the flag or variable tied to the adapter. It is not the word that
// mcpAdapterFrom() accepts.
std::string_view label(McpAdapter adapter) {
  switch (adapter) {
    case McpAdapter::claude:
      return "--mcp-config";
    case McpAdapter::codex:
      return "-c mcp_servers";
    case McpAdapter::opencode:
      return "OPENCODE_CONFIG_CONTENT";
  }
  return "";
}

StatusMode AgentDefinition::effectiveStatus() const {
  // Modes other than hooks are taken as configured. Hooks hold only if the presets support the
  // agent's hooks value; otherwise a busy or waiting pattern allows output, and with neither the
  // mode is silence.
  if (status != StatusMode::hooks) return status;
  if (foundation::HookPresets::supports(hooks)) return StatusMode::hooks;
  return busy || waiting ? StatusMode::output : StatusMode::silence;
}

std::optional<std::string> AgentDefinition::updateCommand() const {
  // An agent without an update command of its own is updated by running its install command again.
  return update ? update : install;
}

std::string AgentDefinition::executableName(const Environment& environment) const {
  auto words = foundation::commandWords(cmd, environment);
  // The first word of the command is the program, so "tool --flag" gives "tool". If splitting
  // yields no words, the whole command is used with its variables expanded.
  return words.empty() ? foundation::expandEnvironment(cmd, environment) : words.front();
}

AgentEntry AgentEntry::merged(const AgentEntry& other) const {
  AgentEntry result = *this;
  // A field set in other wins, an unset one leaves the existing value. Lists and maps are replaced
  // whole, not joined: args of {"a"} under {"b"} become {"b"}, and an empty list that was set
  // explicitly clears the earlier one. A new field needs its own line below, or an override of it
  // is silently lost.
  auto take = [](auto& mine, const auto& theirs) {
    if (theirs) mine = theirs;
  };
  take(result.name, other.name);
  take(result.cmd, other.cmd);
  take(result.prompt, other.prompt);
  take(result.promptVia, other.promptVia);
  take(result.fresh, other.fresh);
  take(result.assignId, other.assignId);
  take(result.fork, other.fork);
  take(result.resume, other.resume);
  take(result.continueArgs, other.continueArgs);
  take(result.model, other.model);
  take(result.args, other.args);
  take(result.env, other.env);
  take(result.status, other.status);
  take(result.hooks, other.hooks);
  take(result.mcp, other.mcp);
  take(result.busy, other.busy);
  take(result.waiting, other.waiting);
  take(result.ready, other.ready);
  take(result.resumeMissing, other.resumeMissing);
  take(result.idleAfter, other.idleAfter);
  take(result.version, other.version);
  take(result.install, other.install);
  take(result.update, other.update);
  take(result.enabled, other.enabled);
  take(result.title, other.title);
  take(result.titleModel, other.titleModel);
  take(result.terminalTitle, other.terminalTitle);
  take(result.trust, other.trust);
  take(result.modelConfig, other.modelConfig);
  take(result.models, other.models);
  take(result.nativeProvider, other.nativeProvider);
  take(result.gitExclude, other.gitExclude);
  return result;
}

AgentDefinition AgentEntry::resolved(const std::string& id, const foundation::Regex::Known& known) const {
  const std::string section = "agents." + id;
  // The one field without a default. A command of nothing but spaces counts as missing, though a
  // valid one is stored untrimmed.
  if (!cmd || foundation::trimSpaces(*cmd).empty()) throw ConfigError::missingField(section, "cmd");
  // Pairs the configuration key with a pointer to its value, so the error names the key the user
  // wrote. Checking stops at the first pattern that does not compile.
  const std::pair<const char*, const std::optional<std::string>*> patterns[] = {
      {"busy", &busy},
      {"waiting", &waiting},
      {"ready", &ready},
      {"terminal_title", &terminalTitle},
      {"resume_missing", &resumeMissing}};
  for (const auto& [field, pattern] : patterns) {
    if (*pattern && !foundation::Regex::compiles(**pattern, known))
      throw ConfigError::invalidRegex(section, field, **pattern);
  }
  // The table may be absent, but once present it needs both parts.
  if (modelConfig && (modelConfig->env.empty() || modelConfig->key.empty()))
    throw ConfigError::invalidValue(section, "model_config", "precisa de env e key");
  if (idleAfter && *idleAfter < 1)
    throw ConfigError::invalidValue(section, "idle_after", "precisa ser 1 ou mais");
  // Parsed just to reject bad values early; the result is dropped and the definition keeps the
  // original text.
  if (env) {
    for (const auto& [name, value] : *env)
      foundation::SecretValue::parse(value);  // a malformed reference throws
  }

  AgentDefinition agent;
  agent.id = id;
  agent.name = name.value_or(id);
  agent.cmd = *cmd;
  agent.prompt = prompt.value_or(std::vector<std::string>{});
  // Depends on agent.prompt being set on the line above. Without an explicit choice, an agent with
  // prompt arguments gets args, and one without them gets keys.
  agent.promptVia = promptVia.value_or(agent.prompt.empty() ? PromptVia::keys : PromptVia::args);
  agent.fresh = fresh.value_or(std::vector<std::string>{});
  agent.assignId = assignId.value_or(std::vector<std::string>{});
  agent.fork = fork.value_or(std::vector<std::string>{});
  agent.resume = resume.value_or(std::vector<std::string>{});
  // Stays optional, unlike its neighbours, so an unset value can still be told from an empty list.
  agent.continueArgs = continueArgs;
  agent.model = model.value_or(std::vector<std::string>{});
  agent.args = args.value_or(std::vector<std::string>{});
  agent.env = env.value_or(std::map<std::string, std::string>{});
  agent.status = status.value_or(StatusMode::silence);
  agent.hooks = hooks;
  agent.mcp = mcp;
  agent.busy = busy;
  agent.waiting = waiting;
  agent.ready = ready;
  agent.resumeMissing = resumeMissing;
  // Values beyond int are clamped rather than wrapped.
  agent.idleAfter = idleAfter ? static_cast<int>(std::min<long long>(*idleAfter, 1LL << 30)) : 4;
  // The default applies to an unset field only. An empty list set explicitly is kept, and
  // availability() then skips the version probe.
  agent.versionArgs = version.value_or(std::vector<std::string>{"--version"});
  agent.install = install;
  agent.update = update;
  agent.title = title.value_or(std::vector<std::string>{});
  agent.titleModel = titleModel;
  agent.terminalTitle = terminalTitle;
  agent.trust = trust;
  agent.modelConfig = modelConfig;
  agent.models = models.value_or(std::vector<std::string>{});
  agent.nativeProvider = nativeProvider;
  agent.gitExclude = gitExclude.value_or(std::vector<std::string>{});
  return agent;
}

}  // namespace zunta::config
