/*
 * Checks how $NAME and ${NAME} are replaced from a given environment, and what happens to unset
 * names and incomplete references.
 */
#include "foundation/environment_expansion.h"

#include <gtest/gtest.h>

#include "foundation/platform.h"

namespace zunta::foundation {
namespace {

TEST(EnvironmentExpansion, ReplacesReferencesLeftToRight) {
  const Environment env{{"HOME", "/h"}, {"A_1", "x"}, {"EMPTY", ""}, {"SHELL", "/bin/fish"}};
  struct Case {
    std::string text, expected;
  };
  // In "$$HOME" the first $ starts no name and is copied, then $HOME expands, giving "$/h".
  const Case cases[] = {
      {"no references", "no references"},
      {"$HOME/bin", "/h/bin"},
      {"${HOME}bin", "/hbin"},
      {"$A_1$A_1-${A_1}", "xx-x"},
      {"$HOMEX", ""},  // the longest name is taken
      {"[$EMPTY][$UNSET]", "[][]"},
      {"$1 $ $- ${ ${1} ${A", "$1 $ $- ${ ${1} ${A"},  // not references: copied
      {"${A_1", "${A_1"},
      {"$$HOME", "$/h"},
      {"$SHELL -l", "/bin/fish -l"},
      {"naïve $HOME é", "naïve /h é"},
  };
  for (const auto& c : cases) EXPECT_EQ(expandEnvironment(c.text, env), c.expected) << c.text;
}

TEST(EnvironmentExpansion, UnsetShellFallsBackToThePlatformShell) {
  // SHELL is the exception among unset names, which otherwise expand to nothing.
  EXPECT_EQ(expandEnvironment("${SHELL}", {}), platform::fallbackShell());
  EXPECT_EQ(expandEnvironment("$SHELL", {{"SHELL", ""}}), "");  // set but empty is a value
}

}  // namespace
}  // namespace zunta::foundation
