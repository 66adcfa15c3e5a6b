/*
 * Turns a preset name into the extra arguments an agent is launched with. For "claude" these carry
 * a JSON settings text in which each listed agent event runs `zunta hook` with our event name and
 * the session id. The program path and session id are quoted for the shell first, then the whole
 * command is escaped as a JSON string, so the two layers of quoting must stay in that order.
 */
#include "foundation/hook_presets.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace zunta::foundation {
namespace {

// Claude Code hook event -> our hook event.
const std::vector<std::pair<std::string, std::string>>& claudeEvents() {
  // Several agent events may map to one of ours, as with "working"; each agent event becomes a key
  // in the settings, so it must be listed once.
  static const std::vector<std::pair<std::string, std::string>> events{
      {"SessionStart", "start"},  {"UserPromptSubmit", "working"},  {"PreToolUse", "working"},
      {"PostToolUse", "working"}, {"PermissionRequest", "waiting"}, {"Notification", "notification"},
      {"Stop", "turn-end"}};
  return events;
}

bool isShellSafe(const std::string& text) {
  // An empty text must be quoted as '' or the shell would drop the argument.
  if (text.empty()) return false;
  // Unsigned, so bytes of non-ASCII characters are above 127, match no range and force quoting.
  for (unsigned char c : text) {
    bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
    if (!safe) return false;
  }
  return true;
}

}  // namespace

const std::set<std::string>& HookPresets::implemented() {
  static const std::set<std::string> names{"claude"};
  return names;
}

bool HookPresets::supports(const std::optional<std::string>& preset) {
  return preset && implemented().count(*preset) > 0;
}

std::vector<std::string> HookPresets::launchArgs(const std::optional<std::string>& preset,
                                                 const std::string& zuntaPath, const std::string& sessionId) {
  if (preset && *preset == "claude") return {"--settings", claudeSettings(zuntaPath, sessionId)};
  return {};
}

std::string HookPresets::shellQuoted(const std::string& text) {
  if (isShellSafe(text)) return text;
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes them, adds an escaped quote
      // and reopens them: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string HookPresets::claudeSettings(const std::string& zuntaPath, const std::string& sessionId) {
  // The session id is ours (a UUID) and passes through unchanged; quoting it anyway keeps the
  // command safe should it ever hold something else.
  const std::string program = shellQuoted(zuntaPath);
  const std::string session = shellQuoted(sessionId);
  nlohmann::json hooks = nlohmann::json::object();
  for (const auto& [claudeEvent, event] : claudeEvents()) {
    // With /usr/bin/zunta and session abc, "Stop" gives: /usr/bin/zunta hook turn-end --session
    // abc
    nlohmann::json entry = {{"type", "command"},
                            {"command", program + " hook " + event + " --session " + session},
                            {"timeout", kHookTimeoutSeconds}};
    nlohmann::json group = nlohmann::json::object();
    group["hooks"] = nlohmann::json::array();
    group["hooks"].push_back(std::move(entry));
    hooks[claudeEvent] = nlohmann::json::array();
    hooks[claudeEvent].push_back(std::move(group));
  }
  // nlohmann keeps object members sorted; "/" only ever occurs inside strings in JSON text.
  nlohmann::json document = nlohmann::json::object();
  document["hooks"] = std::move(hooks);
  // Invalid UTF-8, possible in a path, becomes the replacement character here; the default handler
  // would throw.
  std::string text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string escaped;
  escaped.reserve(text.size() + 16);
  for (char c : text) {
    // JSON reads "\/" as "/", so the parsed command is unchanged.
    if (c == '/') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace zunta::foundation
