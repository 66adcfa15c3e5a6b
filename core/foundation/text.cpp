#include "foundation/text.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

namespace zunta::foundation {
namespace {

// The length of the text's leading ASCII, read eight bytes at a time: most names, ids and dates are
// ASCII all through.
std::size_t asciiPrefix(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (word & 0x8080808080808080ULL) break;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

// Printable ASCII (no control character, DEL or byte past ASCII) in the eight bytes at `at`.
bool printableAsciiWord(const char* at) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  // A high bit of its own, or one that subtracting 0x20 (a control) or adding 1 (DEL) brings in: the
  // lowest byte out of range gets no borrow or carry from the bytes below it.
  return ((word | (word - ones * 0x20) | (word + ones)) & highs) == 0;
}

bool printableAscii(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8)
    if (!printableAsciiWord(text.data() + i)) return false;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// Format characters a terminal shows as nothing, or that reorder the text around them: the
// bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069), the zero width space, the word joiner and the invisible operators and format
// controls beside it (U+200B, U+2060 to U+206F), the byte order mark (U+FEFF), the interlinear
// annotation marks (U+FFF9 to U+FFFB) and the tag characters (U+E0000 to U+E007F), which carry a
// whole text unseen. The joiners of emoji and scripts (U+200C, U+200D) stay.
bool isHiddenFormat(UChar32 c) {
  if (c < 0x061C) return false;
  return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
         (c >= 0xE0000 && c <= 0xE007F);
}

bool isLineBreak(UChar32 c) {
  return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The characters of a text that a terminal line shows as it is and whose every code point is a
// character of its own, in one pass; none when it is not such. Most names and texts are such.
std::optional<std::size_t> plainDisplayCount(std::string_view text) {
  const int32_t n = static_cast<int32_t>(text.size());
  std::size_t count = 0;
  for (int32_t i = 0; i < n;) {
    if (i + 8 <= n && printableAsciiWord(text.data() + i)) {
      i += 8;
      count += 8;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F) return std::nullopt;
      ++i;
    } else {
      UChar32 c;
      U8_NEXT(text.data(), i, n, c);
      // Invalid sequences (negative), C1 controls, the line and paragraph separators, hidden format
      // characters, and marks or joiners that make one character of several code points.
      if (c < 0xA0 || c == 0x2028 || c == 0x2029 || isHiddenFormat(c) ||
          u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) != U_GCB_OTHER)
        return std::nullopt;
    }
    ++count;
  }
  return count;
}

// One character break iterator per thread: creating one costs far more than using it.
icu::BreakIterator* characterBreaks() {
  static thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return iterator.get();
}

// Walks valid UTF-8 text that needs no break iterator because each of its code points is a
// character of its own: nothing but code points of grapheme break class Other and ASCII (whose
// controls stand alone), with no CR LF pair. Most texts are such. `after(offset)` is called at the
// end of each of the first `limit` characters; false when the text is not such.
template <class After>
bool eachCodePointCharacter(std::string_view text, std::size_t limit, After after) {
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  auto simple = [&](int32_t at) {  // the code point at `at` stands alone
    UChar32 c;
    U8_NEXT(text.data(), at, n, c);
    return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_OTHER;
  };
  for (std::size_t count = 0; i < n && count < limit; ++count) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte == '\r' && i + 1 < n && text[i + 1] == '\n') return false;
      ++i;
    } else {
      if (!simple(i)) return false;
      U8_FWD_1(text.data(), i, n);
    }
    after(static_cast<std::size_t>(i));
  }
  // A walk cut short must still see the next code point: a mark after the last one would join it.
  return i >= n || static_cast<unsigned char>(text[i]) < 0x80 || simple(i);
}

std::optional<std::vector<std::size_t>> codePointBoundaries(std::string_view text,
                                                            std::size_t limit = SIZE_MAX) {
  std::vector<std::size_t> result{0};
  if (!eachCodePointCharacter(text, limit, [&](std::size_t at) { result.push_back(at); }))
    return std::nullopt;
  return result;
}

// Byte offsets of the character boundaries of valid UTF-8 text, 0 and size included; with a `limit`,
// the walk stops after that many characters (a cut of a long text looks at its beginning only).
std::vector<std::size_t> boundaries(const std::string& text, std::size_t limit = SIZE_MAX) {
  if (auto simple = codePointBoundaries(text, limit)) return std::move(*simple);
  std::vector<std::size_t> result{0};
  if (text.empty()) return result;
  icu::BreakIterator* iterator = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (iterator == nullptr || U_FAILURE(status)) {
    // No ICU data: fall back to code points.
    for (int32_t i = 0, n = static_cast<int32_t>(text.size()); i < n && result.size() <= limit;) {
      UChar32 c;
      U8_NEXT(text.data(), i, n, c);
      result.push_back(static_cast<std::size_t>(i));
    }
    if (utext != nullptr) utext_close(utext);
    return result;
  }
  iterator->setText(utext, status);
  for (int32_t at = iterator->next(); at != icu::BreakIterator::DONE && result.size() <= limit;
       at = iterator->next()) {
    result.push_back(static_cast<std::size_t>(at));
  }
  // The iterator keeps a pointer to the UText; detach it before closing.
  iterator->setText(icu::UnicodeString());
  utext_close(utext);
  return result;
}

template <class IsTrimmed>
std::string trimWith(std::string_view text, IsTrimmed isTrimmed) {
  std::string valid = sanitizeUtf8(text);
  const int32_t n = static_cast<int32_t>(valid.size());
  int32_t start = 0;
  while (start < n) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(valid.data(), next, n, c);
    if (!isTrimmed(c)) break;
    start = next;
  }
  int32_t end = n;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(valid.data(), start, previous, c);
    if (!isTrimmed(c)) break;
    end = previous;
  }
  return valid.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
  if (printableAscii(text)) return text.size();
  // ASCII: one character a byte, but for CR LF.
  if (asciiPrefix(text) == text.size() && text.find('\r') == std::string_view::npos) return text.size();
  std::size_t count = 0;
  if (isValidUtf8(text) && eachCodePointCharacter(text, SIZE_MAX, [&](std::size_t) { ++count; }))
    return count;
  return boundaries(sanitizeUtf8(text)).size() - 1;
}

std::string graphemePrefix(std::string_view text, std::size_t count) {
  std::string valid = sanitizeUtf8(text);
  auto cuts = boundaries(valid, count == SIZE_MAX ? count : count + 1);
  if (count >= cuts.size() - 1) return valid;
  return valid.substr(0, cuts[count]);
}

std::string graphemeSuffix(std::string_view text, std::size_t count) {
  std::string valid = sanitizeUtf8(text);
  auto cuts = boundaries(valid);
  if (count >= cuts.size() - 1) return valid;
  return valid.substr(cuts[cuts.size() - 1 - count]);
}

std::vector<std::string> graphemes(std::string_view text) {
  std::string valid = sanitizeUtf8(text);
  auto cuts = boundaries(valid);
  std::vector<std::string> result;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i)
    result.push_back(valid.substr(cuts[i], cuts[i + 1] - cuts[i]));
  return result;
}

std::string trimWhitespace(std::string_view text) {
  return trimWith(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string trimBlanks(std::string_view text) {
  return trimWith(text, [](UChar32 c) { return c == ' ' || c == '\t'; });
}

std::string trimSpaces(std::string_view text) {
  return trimWith(text, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::string toNFC(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::string valid = sanitizeUtf8(text);
  if (U_FAILURE(status)) return valid;
  icu::UnicodeString normalized = nfc->normalize(icu::UnicodeString::fromUTF8(valid), status);
  if (U_FAILURE(status)) return valid;
  std::string result;
  normalized.toUTF8String(result);
  return result;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  return a == b || toNFC(a) == toNFC(b);
}

bool isValidUtf8(std::string_view text) {
  const int32_t n = static_cast<int32_t>(text.size());
  for (auto i = static_cast<int32_t>(asciiPrefix(text)); i < n;) {
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) return false;
  }
  return true;
}

std::string sanitizeUtf8(std::string_view text) {
  if (isValidUtf8(text)) return std::string(text);
  std::string result;
  result.reserve(text.size() + 8);
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0) {
      result += "\xEF\xBF\xBD";
    } else {
      result.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
  }
  return result;
}

namespace {

// Text the cleaners keep as it is: valid UTF-8 without controls (C0, DEL, C1), tabs, line breaks
// or hidden format characters; with `lines`, line feeds and tabs are kept too. Most names and texts
// are such.
bool alreadyDisplayable(std::string_view text, bool lines) {
  if (printableAscii(text)) return true;
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
    if (byte < 0x80) {
      if ((byte < 0x20 || byte == 0x7F) && !(lines && (byte == '\n' || byte == '\t'))) return false;
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(text.data(), i, n, c);
    if (c < 0xA0 || c == 0x2028 || c == 0x2029 || isHiddenFormat(c)) return false;  // invalid too
  }
  return true;
}

// The cleaners' work, appended to `to`: line breaks become blanks, or line feeds with `lines` (which
// also keeps tabs); every other control and hidden format character becomes U+FFFD.
void appendSafeText(std::string& to, std::string_view text, bool lines) {
  if (alreadyDisplayable(text, lines)) {
    to += text;
    return;
  }
  const std::string valid = sanitizeUtf8(text);
  to.reserve(to.size() + valid.size());
  const int32_t n = static_cast<int32_t>(valid.size());
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(valid.data(), i, n, c);
    if (isLineBreak(c)) {
      if (c == '\r' && i < n && valid[static_cast<std::size_t>(i)] == '\n') ++i;
      to += lines ? '\n' : ' ';
    } else if (c == '\t') {
      to += lines ? '\t' : ' ';
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || isHiddenFormat(c)) {
      to += "\xEF\xBF\xBD";
    } else {
      to.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
}

}  // namespace

std::string displayLine(std::string_view text) {
  std::string result;
  appendSafeText(result, text, false);
  return result;
}

std::string displayText(std::string_view text) {
  std::string result;
  appendSafeText(result, text, true);
  return result;
}

std::size_t appendDisplayLine(std::string& to, std::string_view text) {
  if (auto count = plainDisplayCount(text)) {
    to += text;
    return *count;
  }
  const std::size_t start = to.size();
  appendSafeText(to, text, false);
  return graphemeCount(std::string_view(to).substr(start));
}

std::string typedText(std::string_view text) {
  if (printableAscii(text)) return std::string(text);
  const std::string valid = sanitizeUtf8(text);
  std::string typed;
  typed.reserve(valid.size());
  const int32_t n = static_cast<int32_t>(valid.size());
  for (int32_t i = 0; i < n;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(valid.data(), i, n, c);
    if (c == '\r') {
      if (i < n && valid[static_cast<std::size_t>(i)] == '\n') ++i;
      typed += '\n';
    } else if (c == '\n' || c == '\t' || !(c < 0x20 || (c >= 0x7F && c <= 0x9F))) {
      typed.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return typed;
}

std::string storedText(std::string_view text) {
  return graphemePrefix(text, kStoredTextLimit);
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool isPlainConversationId(std::string_view id) {
  auto alnum = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  };
  if (id.empty() || id.size() > 128 || !alnum(id.front())) return false;
  for (char c : id)
    if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

}  // namespace zunta::foundation
