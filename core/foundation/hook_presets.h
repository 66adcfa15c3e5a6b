#pragma once
// Hook presets: the settings that make an agent call `zunta hook <event> --session <id>`.
// Only "claude" is implemented; other names add nothing.
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zunta::foundation {

struct HookPresets {
  // How long the agent lets one hook command run before it kills it.
  static constexpr int kHookTimeoutSeconds = 10;

  static const std::set<std::string>& implemented();
  static bool supports(const std::optional<std::string>& preset);
  // "--settings" and the settings text for "claude"; nothing for any other preset.
  static std::vector<std::string> launchArgs(const std::optional<std::string>& preset,
                                             const std::string& zuntaPath, const std::string& sessionId);
  // Compact JSON with sorted members and "/" written as "\/".
  static std::string claudeSettings(const std::string& zuntaPath, const std::string& sessionId);
  // The text quoted for a POSIX shell unless it is made only of safe characters.
  static std::string shellQuoted(const std::string& text);
};

}  // namespace zunta::foundation
