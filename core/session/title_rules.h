#pragma once
// The rules that make a candidate title presentable and tell a real title from an answer that is
// not one. No function here fails: a candidate that is not a title answers nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/environment.h"

namespace zunta::session::SessionTitles {

inline constexpr std::size_t kCleanedInput = 300;  // characters of a candidate examined
inline constexpr std::size_t kMaxTitle = 60;       // longer: the first 57 and "…"
inline constexpr std::size_t kMinWords = 2;
inline constexpr std::size_t kMaxWords = 8;

// Control and format characters removed, quotes and final dots stripped, cut at 60 characters;
// nothing when no letter, mark or digit is left.
std::optional<std::string> clean(std::string_view candidate);
// One line of a title run's answer accepted as a title (2 to 8 words, not cut, not an apology).
std::optional<std::string> normalize(std::string_view line);
// "sessão " and four lower-case hexadecimal digits.
bool isPlaceholder(std::string_view name);
// The first capture group of `pattern` in a pane title, cleaned; nothing when it equals one of
// `rejecting` (compared in lower case) or the pattern does not compile or match.
std::optional<std::string> fromTerminal(std::string_view text, std::string_view pattern,
                                        const std::vector<std::string>& rejecting);
// False when ZUNTA_AI_TITLES is "0", "false", "no", "off", "nao" or "não" (any case).
bool generationEnabled(const foundation::Environment& environment);
// ZUNTA_TITLE_MODEL, else "claude-haiku-4-5".
std::string model(const foundation::Environment& environment);

}  // namespace zunta::session::SessionTitles
