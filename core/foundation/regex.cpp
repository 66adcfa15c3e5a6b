/*
 * Compiles ICU patterns and runs them over UTF-8 text, which is converted to ICU's UTF-16 strings
 * on the way in and back on the way out. Each search builds a fresh matcher over the compiled
 * pattern, with the time limit the options hold at that moment. ICU reports trouble through a
 * status code, and a failure, a timeout included, ends as an empty optional or, for a replacement,
 * as the text that was given.
 */
#include "foundation/regex.h"

#include <unicode/regex.h>

#include "foundation/icu_text.h"

namespace zunta::foundation {

struct Regex::Compiled {
  std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

// A matcher over `subject` with the time limit set; null when ICU refuses.
std::unique_ptr<icu::RegexMatcher> matcherFor(const icu::RegexPattern& pattern,
                                              const icu::UnicodeString& subject, int timeLimit) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(subject, status));
  if (U_FAILURE(status)) return nullptr;
  // Zero or a negative limit skips the call and leaves ICU's default, which is no limit.
  if (timeLimit > 0) matcher->setTimeLimit(timeLimit, status);
  if (U_FAILURE(status)) return nullptr;
  return matcher;
}

// Must follow a successful find() or matches(). Group 0 is the whole match and groupCount() leaves
// it out, hence the <=: the pattern (a)(b)? on "a" gives {"a", "a", ""}.
std::optional<std::vector<std::string>> groupsOf(icu::RegexMatcher& matcher) {
  UErrorCode status = U_ZERO_ERROR;
  std::vector<std::string> groups;
  for (int32_t i = 0; i <= matcher.groupCount(); ++i) {
    icu::UnicodeString group = matcher.group(i, status);
    if (U_FAILURE(status)) return std::nullopt;
    groups.push_back(toUtf8(group));
  }
  return groups;
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, Options options) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where;
  auto compiled = std::make_shared<Compiled>();
  compiled->pattern.reset(icu::RegexPattern::compile(
      toUnicode(pattern), options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, where, status));
  if (U_FAILURE(status) || !compiled->pattern) return std::nullopt;
  // Case folding is now fixed in the compiled pattern, but the time limit is read at each match,
  // so setTimeLimit() needs no recompiling.
  return Regex(std::move(compiled), std::string(pattern), options);
}

std::optional<std::vector<std::string>> Regex::firstMatch(std::string_view text) const {
  // The matcher refers to this string without copying it, so it has to be a named local that
  // outlives the matcher.
  const icu::UnicodeString subject = toUnicode(text);
  auto matcher = matcherFor(*compiled_->pattern, subject, options_.timeLimit);
  if (!matcher) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  return groupsOf(*matcher);
}

std::optional<std::vector<std::string>> Regex::wholeMatch(std::string_view text) const {
  const icu::UnicodeString subject = toUnicode(text);
  auto matcher = matcherFor(*compiled_->pattern, subject, options_.timeLimit);
  if (!matcher) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
  return groupsOf(*matcher);
}

std::optional<int32_t> Regex::firstMatchLength(std::string_view text) const {
  const icu::UnicodeString subject = toUnicode(text);
  auto matcher = matcherFor(*compiled_->pattern, subject, options_.timeLimit);
  if (!matcher) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!matcher->find(0, status) || U_FAILURE(status)) return std::nullopt;
  // One check after both calls is enough, since ICU functions do nothing once the status holds a
  // failure. A character outside the basic plane, such as an emoji, counts 2 here.
  const int32_t start = matcher->start(status), end = matcher->end(status);
  if (U_FAILURE(status)) return std::nullopt;
  return end - start;
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  const icu::UnicodeString subject = toUnicode(text);
  auto matcher = matcherFor(*compiled_->pattern, subject, options_.timeLimit);
  if (!matcher) return std::string(text);
  icu::UnicodeString literal = toUnicode(replacement);
  // Dollar signs and backslashes are special in ICU's replacement text; the caller's is meant as it stands.
  literal.findAndReplace(icu::UnicodeString(u"\\"), icu::UnicodeString(u"\\\\"));
  // Has to come after the backslashes: "$1" becomes "\$1", a literal dollar. In the other order
  // the backslash added here would be doubled, and "$1" would name a group again.
  literal.findAndReplace(icu::UnicodeString(u"$"), icu::UnicodeString(u"\\$"));
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString result = matcher->replaceAll(literal, status);
  return U_FAILURE(status) ? std::string(text) : toUtf8(result);
}

}  // namespace zunta::foundation
