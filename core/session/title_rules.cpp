/*
 * Turns raw text into a short session title, or into nothing when no usable title is left. Both
 * normalize and fromTerminal send their text through clean and add tests of their own. Text enters
 * and leaves as UTF-8; it becomes an ICU string where code points are examined, while length
 * limits count graphemes.
 */
#include "session/title_rules.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>

#include "foundation/icu_text.h"
#include "foundation/regex.h"
#include "foundation/text.h"

namespace zunta::session::SessionTitles {
namespace {

using foundation::toUnicode;
using foundation::toUtf8;

bool isLineBreak(UChar32 c) {
  return c == 0x0A || c == 0x0D || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool oneOf(UChar32 c, std::u32string_view set) {
  return set.find(static_cast<char32_t>(c)) != set.npos;
}

// Drops characters of `set` at the front (or the back) while there are any.
icu::UnicodeString stripFront(icu::UnicodeString text, std::u32string_view set) {
  while (text.length() > 0 && oneOf(text.char32At(0), set)) text.remove(0, U16_LENGTH(text.char32At(0)));
  return text;
}

icu::UnicodeString stripBack(icu::UnicodeString text, std::u32string_view set) {
  while (text.length() > 0) {
    // Steps back one whole code point, so a surrogate pair at the end is tested and cut as one
    // character.
    int32_t last = text.moveIndex32(text.length(), -1);
    if (!oneOf(text.char32At(last), set)) break;
    text.truncate(last);
  }
  return text;
}

bool hasLetterOrDigit(const icu::UnicodeString& text) {
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    auto mask = U_GET_GC_MASK(text.char32At(i));
    if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) return true;
  }
  return false;
}

// Root-locale lower case does not vary with the user's language, and NFC makes composed and
// decomposed spellings of the same word compare equal.
std::string lowered(std::string_view text) {
  icu::UnicodeString value = toUnicode(text);
  value.toLower(icu::Locale::getRoot());
  return foundation::toNFC(toUtf8(value));
}

// Expects text from lowered, since the pattern is written in lower case. The word boundary after
// the "i" lets "implement search" pass while "i am not able" is caught.
const foundation::Regex& apology() {
  static const auto pattern = foundation::Regex::compile(
      "^(desculp|sinto muito|não (posso|consigo)|nao (posso|consigo)|i('m| am)?\\b|sorry|unfortunately|"
      "unable|cannot|can't)");
  return *pattern;
}

}  // namespace

std::optional<std::string> clean(std::string_view candidate) {
  icu::UnicodeString kept;
  for (const auto& character : foundation::graphemes(foundation::graphemePrefix(candidate, kCleanedInput))) {
    icu::UnicodeString piece = toUnicode(character);
    for (int32_t i = 0; i < piece.length(); i = piece.moveIndex32(i, 1)) {
      UChar32 c = piece.char32At(i);
      int8_t type = u_charType(c);
      // U+2028 and U+2029 are separators and not control characters to ICU, so only the line-break
      // test drops them.
      if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || isLineBreak(c)) continue;
      kept.append(c);
    }
  }
  icu::UnicodeString text = toUnicode(foundation::trimWhitespace(toUtf8(kept)));
  text = stripFront(text, U"\"'“‘`");
  text = stripBack(text, U"\"'”’`.");
  std::string result = foundation::trimBlanks(toUtf8(text));
  if (!hasLetterOrDigit(toUnicode(result))) return std::nullopt;
  // 61 graphemes become 57 plus the ellipsis, 58 in all; exactly 60 stay whole.
  if (foundation::graphemeCount(result) > kMaxTitle)
    result = foundation::graphemePrefix(result, kMaxTitle - 3) + "…";
  return result;
}

std::optional<std::string> normalize(std::string_view line) {
  icu::UnicodeString text = toUnicode(foundation::trimWhitespace(line));
  // Has to come before clean, which drops line breaks and would join "Fix" and "login" into the
  // single word "Fixlogin".
  for (int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1))
    if (isLineBreak(text.char32At(i))) return std::nullopt;
  auto cleaned = clean(toUtf8(text));
  if (!cleaned) return std::nullopt;
  std::string_view view = *cleaned;
  // An ellipsis marks a cut title, whether clean or the answer itself cut it. Clean strips dots at
  // the very end, but in "Fix login... "" the blank before the quote shields them, so they still
  // show here.
  if (view.ends_with("…") || view.ends_with("...")) return std::nullopt;
  std::string title = toUtf8(stripBack(toUnicode(*cleaned), U".!?"));

  std::size_t words = 0;
  bool inWord = false;
  icu::UnicodeString value = toUnicode(title);
  for (int32_t i = 0; i < value.length(); i = value.moveIndex32(i, 1)) {
    bool blank = u_isUWhiteSpace(value.char32At(i));
    // A word starts at the first non-blank after a blank, so a lone dash counts too: "Fix - login"
    // has three.
    if (!blank && !inWord) ++words;
    inWord = !blank;
  }
  if (words < kMinWords || words > kMaxWords) return std::nullopt;
  if (apology().matches(lowered(title))) return std::nullopt;
  return title;
}

bool isPlaceholder(std::string_view name) {
  static const std::string prefix = "sessão ";
  std::string text = foundation::toNFC(name);
  // Sizes are in bytes: ã takes two, so the prefix is 8 and a placeholder exactly 12.
  if (text.size() != prefix.size() + 4 || !text.starts_with(prefix)) return false;
  return std::all_of(text.begin() + static_cast<long>(prefix.size()), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> fromTerminal(std::string_view text, std::string_view pattern,
                                        const std::vector<std::string>& rejecting) {
  auto compiled = foundation::Regex::compile(pattern);
  if (!compiled) return std::nullopt;
  auto match = compiled->firstMatch(foundation::sanitizeUtf8(text));
  if (!match || match->size() < 2 || (*match)[1].empty()) return std::nullopt;
  auto title = clean((*match)[1]);
  if (!title) return std::nullopt;
  const std::string folded = lowered(*title);
  // Compared after cleaning, so quotes around the title do not hide a rejected word.
  for (const auto& word : rejecting)
    if (!word.empty() && lowered(word) == folded) return std::nullopt;
  return title;
}

bool generationEnabled(const foundation::Environment& environment) {
  auto found = environment.find("ZUNTA_AI_TITLES");
  if (found == environment.end()) return true;
  static const std::vector<std::string> off = {"0", "false", "no", "off", "nao", foundation::toNFC("não")};
  // A value outside the list, the empty one included, leaves generation on, as an unset variable
  // does.
  return std::find(off.begin(), off.end(), lowered(found->second)) == off.end();
}

std::string model(const foundation::Environment& environment) {
  return foundation::nonEmpty(environment, "ZUNTA_TITLE_MODEL").value_or("claude-haiku-4-5");
}

}  // namespace zunta::session::SessionTitles
