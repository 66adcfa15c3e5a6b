// The one regular expression type: ICU syntax, code-point classes, capture groups, case folding on
// request, replacement, and the time limit that turns a runaway search into no match.
#include "foundation/regex.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zunta::foundation {
namespace {

TEST(Regex, CompilesTheDialectTheCatalogsUse) {
  for (const char* good : {"a|b", "\\?\\(\\)\\|", "^x$", "(?:a)(b)", "[^|]+", "[⠀-⣿]", ""})
    EXPECT_TRUE(Regex::compiles(good)) << good;
  for (const char* bad : {"(", "a)", "[", "*", "(?<", "\\"}) EXPECT_FALSE(Regex::compiles(bad)) << bad;
}

TEST(Regex, FindsTheFirstMatchAnywhereWithItsGroups) {
  auto pattern = Regex::compile("(\\d+)-(x)?");
  ASSERT_TRUE(pattern);
  auto match = pattern->firstMatch("abc 12- 34-x");
  ASSERT_TRUE(match);
  EXPECT_EQ(*match, (std::vector<std::string>{"12-", "12", ""}));
  EXPECT_FALSE(pattern->matches("nada"));
  // Classes match by code point, so a braille dot is one character.
  EXPECT_EQ(Regex::compile("^[⠀-⣿] (.)$")->firstMatch("⠙ é")->at(1), "é");
}

TEST(Regex, WholeMatchLengthCaseAndReplacement) {
  auto pair = Regex::compile("(\\w+)=\"?(.*?)\"?");
  ASSERT_TRUE(pair);
  EXPECT_EQ(*pair->wholeMatch("url=\"http://x\""),
            (std::vector<std::string>{"url=\"http://x\"", "url", "http://x"}));
  EXPECT_FALSE(pair->wholeMatch(" url=x"));

  auto model = Regex::compile("claude-.*-4", {.caseInsensitive = true});
  ASSERT_TRUE(model);
  EXPECT_EQ(model->firstMatchLength("x CLAUDE-sonnet-4"), 15);
  EXPECT_FALSE(Regex::compile("claude")->matches("CLAUDE"));
  // Lengths count UTF-16 code units, as the remote price list's longest-match rule always did.
  EXPECT_EQ(Regex::compile("é.")->firstMatchLength("é😀"), 3);

  auto clock = Regex::compile("\\b\\d{1,2}:\\d{2}\\b");
  EXPECT_EQ(clock->replaceAll("às 9:41 e 10:02", "00:00"), "às 00:00 e 00:00");
  EXPECT_EQ(clock->replaceAll("sem hora", "00:00"), "sem hora");
  EXPECT_EQ(clock->replaceAll("9:30", "$1 \\0"), "$1 \\0");  // the replacement is not a template
  EXPECT_EQ(Regex::compile("[⠀-⣿]")->replaceAll("⠙ ok ⠹", ""), " ok ");
}

TEST(Regex, RunawaySearchesCountAsNoMatchWithinTheTimeLimit) {
  std::string text(40, 'a');
  text += "!";
  auto started = std::chrono::steady_clock::now();
  auto pattern = Regex::compile("(a+)+$");
  ASSERT_TRUE(pattern);
  pattern->setTimeLimit(5);
  EXPECT_FALSE(pattern->matches(text));
  EXPECT_FALSE(pattern->firstMatchLength(text));
  // A replacement that runs out leaves the text as it was.
  EXPECT_EQ(Regex::compile("(a+)+$", {.timeLimit = 5})->replaceAll(text, "b"), text);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

}  // namespace
}  // namespace zunta::foundation
