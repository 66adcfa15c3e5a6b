#pragma once
// Folder trust: recognising an agent's "do you trust this folder" question, telling whether the
// user already trusts the folder the way the agent itself decides it, and which keys say yes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/environment.h"

namespace zunta::foundation {

enum class TrustAdapter { claude };

struct TrustPresets {
  // The adapter named by the text ("claude"), nothing for any other text.
  static std::optional<TrustAdapter> adapter(std::string_view text);
  static std::string_view name(TrustAdapter adapter);
  // The pattern (ICU syntax) of the adapter's trust question in pane output, in any of its wordings
  // and letter cases.
  static std::string_view questionPattern(TrustAdapter adapter);
  // Whether the agent's own configuration ($CLAUDE_CONFIG_DIR/.claude.json, else ~/.claude.json)
  // trusts the folder: its own entry or an ancestor's, but never a folder above a git repository
  // (the agent asks again in a repository below a trusted folder). Any failure answers false.
  static bool isTrusted(TrustAdapter adapter, const std::string& folder, const Environment& environment);
  // Whether `predicate` holds for the folder (real path and absolute lexical path) or an ancestor,
  // each tried also in NFC. The walk up ends after a folder for which `last` holds.
  static bool trustedAncestor(const std::string& folder,
                              const std::function<bool(const std::string&)>& predicate,
                              const std::function<bool(const std::string&)>& last = {});
  // The tmux keys that accept the trust question shown at the end of `screen`: arrows from the
  // selected choice to the first choice beginning with "Yes", then Enter. Nothing when the screen
  // shows no such choice, or no selected one.
  static std::optional<std::vector<std::string>> acceptKeys(TrustAdapter adapter, const std::string& screen);
};

}  // namespace zunta::foundation
