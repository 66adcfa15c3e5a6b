/*
 * Runs ICU regular expressions over UTF-8 text by converting to ICU's UTF-16 strings and back. A
 * pattern is compiled once and shared by copies of the object, while each search builds its own
 * matcher, so match position and time limit stay with one call. ICU reports errors through a
 * status code, which the methods turn into a fallback: no pattern, no match, or the text as it
 * came.
 */
#include "config/pattern.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace zunta::config {

struct Pattern::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

std::optional<Pattern> Pattern::compile(std::string_view pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size()));
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern.reset(icu::RegexPattern::compile(source, 0, where, status));
  if (U_FAILURE(status) || !compiled->pattern) return std::nullopt;
  return Pattern(std::move(compiled), std::string(pattern));
}

std::optional<std::vector<std::string>> Pattern::firstMatch(std::string_view text) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
  if (U_FAILURE(status)) return std::nullopt;
  // ICU ends a search that runs over the limit with an error status, so the check after find sees
  // a timeout as a failure.
  if (timeLimit_ > 0) matcher->setTimeLimit(timeLimit_, status);
  if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  std::vector<std::string> groups;
  // groupCount leaves out group 0, the whole match, hence <=: a pattern with two groups gives
  // three entries.
  for (int32_t i = 0; i <= matcher->groupCount(); ++i) {
    std::string piece;
    icu::UnicodeString group = matcher->group(i, status);
    if (U_FAILURE(status)) return std::nullopt;
    group.toUTF8String(piece);
    groups.push_back(std::move(piece));
  }
  return groups;
}

std::string Pattern::replaceAll(std::string_view text, std::string_view replacement) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString subject = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
  std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(subject, status));
  if (U_FAILURE(status)) return std::string(text);
  if (timeLimit_ > 0) matcher->setTimeLimit(timeLimit_, status);
  icu::UnicodeString literal =
      icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), replacement.size()));
  // Dollar signs and backslashes are special in ICU's replacement text; the caller's is meant as it stands.
  literal.findAndReplace(icu::UnicodeString(u"\\"), icu::UnicodeString(u"\\\\"));
  // Has to follow the doubling of backslashes, which would otherwise double the ones added here.
  // For a\$ the two steps give a\\$ and then a\\\$, which ICU reads back as a\$.
  literal.findAndReplace(icu::UnicodeString(u"$"), icu::UnicodeString(u"\\$"));
  icu::UnicodeString replaced = matcher->replaceAll(literal, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  replaced.toUTF8String(result);
  return result;
}

}  // namespace zunta::config
