#pragma once
// Folder trust: recognising an agent's "do you trust this folder" question and telling whether
// the user already trusts the folder or one above it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/environment.h"

namespace zunta::foundation {

enum class TrustAdapter { claude };

struct TrustPresets {
  // The adapter named by the text ("claude"), nothing for any other text.
  static std::optional<TrustAdapter> adapter(std::string_view text);
  static std::string_view name(TrustAdapter adapter);
  // The pattern (ICU syntax) of the adapter's trust question in pane output.
  static std::string_view questionPattern(TrustAdapter adapter);
  // Whether the folder or an ancestor is trusted in the agent's own configuration
  // ($CLAUDE_CONFIG_DIR/.claude.json, else ~/.claude.json). Any failure answers false.
  static bool isTrusted(TrustAdapter adapter, const std::string& folder, const Environment& environment);
  // Whether `predicate` holds for the folder (real path and absolute lexical path) or an ancestor,
  // each tried also in NFC.
  static bool trustedAncestor(const std::string& folder,
                              const std::function<bool(const std::string&)>& predicate);
};

}  // namespace zunta::foundation
