// Configuration patterns: ICU syntax, code-point classes, capture groups and the time limit.
#include "config/pattern.h"

#include <gtest/gtest.h>

#include <chrono>

namespace zunta::config {
namespace {

TEST(Pattern, CompilesTheDialectTheCatalogsUse) {
  // The empty pattern counts as valid, and the braille range shows that literal non-ASCII bounds
  // are accepted inside a class.
  for (const char* good : {"a|b", "\\?\\(\\)\\|", "^x$", "(?:a)(b)", "[^|]+", "[⠀-⣿]", ""})
    EXPECT_TRUE(Pattern::compiles(good)) << good;
  for (const char* bad : {"(", "a)", "[", "*", "(?<", "\\"}) EXPECT_FALSE(Pattern::compiles(bad)) << bad;
}

TEST(Pattern, FindsTheFirstMatchAnywhereWithItsGroups) {
  auto pattern = Pattern::compile("(\\d+)-(x)?");
  ASSERT_TRUE(pattern);
  auto match = pattern->firstMatch("abc 12- 34-x");
  ASSERT_TRUE(match);
  // Index 0 holds the whole match and the groups follow from index 1. In "abc 12- 34-x" the search
  // stops at "12-", where the optional (x) took no part; it still gets an empty string, so group
  // indexes do not shift.
  EXPECT_EQ(*match, (std::vector<std::string>{"12-", "12", ""}));
  EXPECT_FALSE(pattern->matches("nada"));
  // Classes match by code point, so a braille dot is one character.
  EXPECT_EQ(Pattern::compile("^[⠀-⣿] (.)$")->firstMatch("⠙ é")->at(1), "é");
}

TEST(Pattern, RunawayPatternsCountAsNoMatchWithinTheTimeLimit) {
  auto pattern = Pattern::compile("(a+)+$");
  ASSERT_TRUE(pattern);
  pattern->setTimeLimit(5);
  // Nested quantifiers can split 40 letters in exponentially many ways, and each split fails at
  // the final "!". The text has no match in any case, so the elapsed time below is what shows that
  // the limit stopped the search.
  std::string text(40, 'a');
  text += "!";
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(pattern->matches(text));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST(Pattern, ReplacesEveryMatchLiterallyOrLeavesARunawayTextAlone) {
  auto clock = Pattern::compile("\\b\\d{1,2}:\\d{2}\\b");
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->replaceAll("3:07 e 12:04", "00:00"), "00:00 e 00:00");
  EXPECT_EQ(clock->replaceAll("9:30", "$1 \\0"), "$1 \\0");  // the replacement is not a template
  EXPECT_EQ(Pattern::compile("[⠀-⣿]")->replaceAll("⠙ ok ⠹", ""), " ok ");

  auto runaway = Pattern::compile("(a+)+$");
  ASSERT_TRUE(runaway);
  runaway->setTimeLimit(5);
  const std::string text = std::string(40, 'a') + "!";
  // A search cut off by the limit gives back the input whole, not a partly replaced text.
  EXPECT_EQ(runaway->replaceAll(text, "x"), text);
}

}  // namespace
}  // namespace zunta::config
