/*
 * Checks that userLocale takes the first non-empty value among LC_ALL, the category asked for and
 * LANG, and drops the charset and modifier from it.
 */
#include "foundation/user_locale.h"

#include <gtest/gtest.h>

namespace zunta::foundation {
namespace {

TEST(UserLocale, ANonEmptyLcAllThenTheCategoryThenLang) {
  // C and POSIX count as an answer and end the search: a time of "POSIX" gives en_US_POSIX
  // although LANG is pt_PT.
  const struct {
    std::optional<std::string> all, time, lang;
    std::string locale;
  } cases[] = {
      {"", "de_DE.UTF-8", "en_US.UTF-8", "de_DE"},  // set but empty counts as unset
      {"pt_BR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "pt_BR"},
      {std::nullopt, std::nullopt, "fr_FR.UTF-8@euro", "fr_FR"},
      {"", "", "", "en_US_POSIX"},
      {std::nullopt, std::nullopt, std::nullopt, "en_US_POSIX"},
      {"C.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "en_US_POSIX"},
      {std::nullopt, "POSIX", "pt_PT.UTF-8", "en_US_POSIX"},
  };
  for (const auto& c : cases) {
    Environment environment{{"LC_NUMERIC", "de_DE.UTF-8"}};  // another category's, never read for dates
    // A nullopt leaves the key out, while "" stores an empty value, so both cases are covered.
    if (c.all) environment["LC_ALL"] = *c.all;
    if (c.time) environment["LC_TIME"] = *c.time;
    if (c.lang) environment["LANG"] = *c.lang;
    EXPECT_STREQ(userLocale(environment, "LC_TIME").getName(), c.locale.c_str())
        << c.all.value_or("-") << " " << c.time.value_or("-") << " " << c.lang.value_or("-");
  }
}

}  // namespace
}  // namespace zunta::foundation
