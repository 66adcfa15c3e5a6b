#pragma once
// What the system knows about one coding-agent program: the entry as written in a TOML file
// (every key optional) and the validated definition built from it.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/environment.h"
#include "foundation/regex.h"
#include "foundation/trust_presets.h"

namespace zunta::config {

using foundation::Environment;

// How a session's status is detected.
enum class StatusMode { hooks, output, silence, none };
// How the initial task reaches the agent.
enum class PromptVia { args, keys };
// How the agent receives MCP servers.
enum class McpAdapter { claude, codex, opencode };

std::string_view toString(StatusMode mode);
std::string_view toString(PromptVia via);
std::string_view toString(McpAdapter adapter);
std::optional<StatusMode> statusModeFrom(std::string_view text);
std::optional<PromptVia> promptViaFrom(std::string_view text);
std::optional<McpAdapter> mcpAdapterFrom(std::string_view text);
// "--mcp-config", "-c mcp_servers", "OPENCODE_CONFIG_CONTENT".
std::string_view label(McpAdapter adapter);
inline constexpr StatusMode kAllStatusModes[] = {StatusMode::hooks, StatusMode::output, StatusMode::silence,
                                                 StatusMode::none};
inline constexpr McpAdapter kAllMcpAdapters[] = {McpAdapter::claude, McpAdapter::codex, McpAdapter::opencode};

// The catalog's plain terminal: what is typed into it runs as a shell command.
inline constexpr std::string_view kPlainTerminal = "shell";
inline bool isPlainTerminal(std::string_view agent) {
  return agent == kPlainTerminal;
}

// The chosen model is written under `key` into the JSON object held in the variable `env`.
struct ModelConfigTarget {
  std::string env;
  std::string key;
  bool operator==(const ModelConfigTarget&) const = default;
};

struct AgentDefinition {
  std::string id;
  std::string name;
  std::string cmd;
  std::vector<std::string> prompt;
  PromptVia promptVia = PromptVia::keys;
  std::vector<std::string> fresh;
  std::vector<std::string> assignId;
  std::vector<std::string> fork;
  std::vector<std::string> resume;
  // Absent: the agent cannot continue its last conversation; empty: its plain start does.
  std::optional<std::vector<std::string>> continueArgs;
  std::vector<std::string> model;
  std::vector<std::string> args;
  // Set always: a "keychain:" or "env:" value is a secret reference, resolved when the agent starts;
  // any other text has its environment references expanded.
  std::map<std::string, std::string> env;
  StatusMode status = StatusMode::silence;
  std::optional<std::string> hooks;
  std::optional<McpAdapter> mcp;
  std::optional<std::string> busy;  // pattern texts; whoever matches them compiles them again
  std::optional<std::string> waiting;
  // The screen of an agent that takes typed input (its input line drawn); absent: any quiet screen.
  std::optional<std::string> ready;
  std::optional<std::string> resumeMissing;
  int idleAfter = 4;
  std::vector<std::string> versionArgs{"--version"};
  std::optional<std::string> install;
  std::optional<std::string> update;
  std::vector<std::string> title;
  std::optional<std::string> titleModel;
  std::optional<std::string> terminalTitle;
  std::optional<foundation::TrustAdapter> trust;
  std::optional<ModelConfigTarget> modelConfig;
  std::vector<std::string> models;
  std::optional<std::string> nativeProvider;
  // Lines for the repository's exclude file, added before the agent starts in a worktree: what the
  // agent writes into its folder that is none of the project's.
  std::vector<std::string> gitExclude;

  bool operator==(const AgentDefinition&) const = default;

  // `update` when present, else `install`.
  std::optional<std::string> updateCommand() const;
  // The status detection actually used: hooks only with a preset the program installs, else the pane's
  // output when there is a busy or waiting pattern, else silence.
  StatusMode effectiveStatus() const;
  // The program to look up: the first word of `cmd` (foundation/command_words.h); with no word, the
  // expanded text itself.
  std::string executableName(const Environment& environment) const;
};

// One `[agents.<id>]` table as written; absent keys stay absent so a user entry can overlay a catalog one.
struct AgentEntry {
  std::optional<std::string> name;
  std::optional<std::string> cmd;
  std::optional<std::vector<std::string>> prompt;
  std::optional<PromptVia> promptVia;
  std::optional<std::vector<std::string>> fresh;
  std::optional<std::vector<std::string>> assignId;
  std::optional<std::vector<std::string>> fork;
  std::optional<std::vector<std::string>> resume;
  std::optional<std::vector<std::string>> continueArgs;
  std::optional<std::vector<std::string>> model;
  std::optional<std::vector<std::string>> args;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<StatusMode> status;
  std::optional<std::string> hooks;
  std::optional<McpAdapter> mcp;
  std::optional<std::string> busy;
  std::optional<std::string> waiting;
  std::optional<std::string> ready;
  std::optional<std::string> resumeMissing;
  std::optional<long long> idleAfter;
  std::optional<std::vector<std::string>> version;
  std::optional<std::string> install;
  std::optional<std::string> update;
  std::optional<bool> enabled;
  std::optional<std::vector<std::string>> title;
  std::optional<std::string> titleModel;
  std::optional<std::string> terminalTitle;
  std::optional<foundation::TrustAdapter> trust;
  std::optional<ModelConfigTarget> modelConfig;
  std::optional<std::vector<std::string>> models;
  std::optional<std::string> nativeProvider;
  std::optional<std::vector<std::string>> gitExclude;

  bool operator==(const AgentEntry&) const = default;

  // Every key that `other` sets wins; lists and tables are taken whole.
  AgentEntry merged(const AgentEntry& other) const;
  // Validates and fills the defaults (patterns in `known` are not compiled again); throws ConfigError.
  AgentDefinition resolved(const std::string& id, const foundation::Regex::Known& known = {}) const;
};

}  // namespace zunta::config
