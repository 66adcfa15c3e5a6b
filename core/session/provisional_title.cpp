/*
 * Derives a session title from the task text in ICU's UTF-16 form: pick a line, collect its words,
 * shorten, upper-case the start. Lengths are counted in user-perceived characters through
 * graphemeBounds, so a cut does not split an accented letter or a surrogate pair.
 */
#include "session/provisional_title.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace zunta::session::SessionTitles {
namespace {

bool isLineBreak(UChar32 c) {
  return c == 0x0A || c == 0x0D || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Offsets (UTF-16) of the user-perceived character boundaries of `text`, 0 and length included.
std::vector<int32_t> graphemeBounds(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  // The root locale keeps the boundaries independent of the user's language.
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  std::vector<int32_t> bounds;
  if (U_FAILURE(status)) {
    // Without a break iterator, code points stand in for characters. The break at the end is
    // needed because moveIndex32 cannot move past the length and the loop would never finish.
    for (int32_t i = 0; i <= text.length(); i = text.moveIndex32(i, 1)) {
      bounds.push_back(i);
      if (i == text.length()) break;
    }
    return bounds;
  }
  it->setText(text);
  for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) bounds.push_back(b);
  return bounds;
}

icu::UnicodeString firstCharacters(const icu::UnicodeString& text, size_t count) {
  auto bounds = graphemeBounds(text);
  // n characters have n + 1 bounds, so this holds when the text has at most count characters;
  // otherwise bounds[count] is the end of the last one kept.
  if (bounds.size() <= count + 1) return text;
  return text.tempSubString(0, bounds[count]);
}

std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string provisional(const std::string& task) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(task);

  // First non-empty line.
  icu::UnicodeString line;
  for (int32_t i = 0, start = 0; i <= text.length();) {
    bool end = i == text.length();
    UChar32 c = end ? 0 : text.char32At(i);
    if (end || isLineBreak(c)) {
      // An empty line has i == start and is skipped, which also covers the second half of a CR LF
      // pair. A line of blanks alone is still taken.
      if (i > start) {
        line = text.tempSubString(start, i - start);
        break;
      }
      if (end) break;
      i = text.moveIndex32(i, 1);
      start = i;
      continue;
    }
    i = text.moveIndex32(i, 1);
  }

  // Its first six words.
  icu::UnicodeString title;
  int words = 0;
  for (int32_t i = 0; i < line.length() && words < 6;) {
    while (i < line.length() && u_isUWhiteSpace(line.char32At(i))) i = line.moveIndex32(i, 1);
    int32_t start = i;
    while (i < line.length() && !u_isUWhiteSpace(line.char32At(i))) i = line.moveIndex32(i, 1);
    // Trailing blanks leave i == start at the end of the line, so no empty word is added.
    if (i > start) {
      if (words > 0) title.append(u' ');
      title.append(line, start, i - start);
      ++words;
    }
  }

  if (words == 0) {
    icu::UnicodeString cut = firstCharacters(text, 60);
    int32_t begin = 0, end = cut.length();
    while (begin < end && (cut[begin] == u' ' || cut[begin] == u'\t')) ++begin;
    while (end > begin && (cut[end - 1] == u' ' || cut[end - 1] == u'\t')) --end;
    return toUtf8(cut.tempSubString(begin, end - begin));
  }

  auto bounds = graphemeBounds(title);
  // A title of 60 characters has 61 bounds; it is cut at bounds[47] and, with the ellipsis, ends
  // up 48 long.
  if (bounds.size() - 1 > 50) {
    title.truncate(bounds[47]);
    title.append(icu::UnicodeString::fromUTF8("…"));
    bounds = graphemeBounds(title);
  }
  // At least one word was found, so bounds[1] exists. The whole first character is upper-cased,
  // combining marks included.
  icu::UnicodeString first = title.tempSubString(0, bounds[1]);
  first.toUpper(icu::Locale::getRoot());
  return toUtf8(first) + toUtf8(title.tempSubString(bounds[1]));
}

}  // namespace zunta::session::SessionTitles
