#include "foundation/platform.h"

#include <gtest/gtest.h>

namespace zunta::foundation {
namespace {

TEST(Platform, HomeIsHomeUnlessEmpty) {
  EXPECT_EQ(platform::homeDirectory({{"HOME", "/h"}}), "/h");
  const std::string fromPasswd = platform::homeDirectory(Environment{});
  EXPECT_FALSE(fromPasswd.empty());
  EXPECT_EQ(platform::homeDirectory({{"HOME", ""}}), fromPasswd);
}

TEST(Platform, DefaultStateDir) {
  EXPECT_EQ(platform::defaultStateDir({{"HOME", "/h"}}), "/h/.local/state/zunta");
  EXPECT_EQ(platform::defaultStateDir({{"HOME", "/h"}, {"XDG_STATE_HOME", "/s"}}), "/s/zunta");
  // Relative XDG values are to be ignored.
  EXPECT_EQ(platform::defaultStateDir({{"HOME", "/h"}, {"XDG_STATE_HOME", "rel"}}), "/h/.local/state/zunta");
}

TEST(Platform, FallbackShellIsAnAbsolutePath) {
  auto shell = platform::fallbackShell();
  ASSERT_FALSE(shell.empty());
  EXPECT_EQ(shell.front(), '/');
}

TEST(Platform, Locales) {
  EXPECT_TRUE(platform::localeExists("C.UTF-8"));
  EXPECT_TRUE(platform::localeExists(platform::fallbackUTF8Locale()));
  EXPECT_FALSE(platform::localeExists("xx_NOPE.UTF-8"));
  EXPECT_FALSE(platform::localeExists(""));
}

TEST(Platform, OwnExecutableIsThisTestBinary) {
  auto exe = platform::ownExecutable();
  ASSERT_TRUE(exe);
  EXPECT_EQ(exe->filename(), "zunta_foundation_tests");
  EXPECT_TRUE(exe->is_absolute());
}

}  // namespace
}  // namespace zunta::foundation
