/*
 * Checks that different spellings of one folder reduce to a single absolute path, with links left
 * unresolved.
 */
#include "foundation/standard_path.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace zunta::foundation {
namespace {

TEST(StandardPath, OneFormPerFolder) {
  zunta::testing::ScopedEnv env;
  // The slash at the end is deliberate: "~" must still come out as "/home/ana", and "~/loja"
  // without a double slash.
  env.set("HOME", "/home/ana/");
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::string written;
    std::string standard;
  };
  const Case cases[] = {
      {"/srv/loja", "/srv/loja"},
      {"/srv/loja/", "/srv/loja"},
      {"/srv/loja//", "/srv/loja"},
      {"/srv/x/../loja/./", "/srv/loja"},
      {"~", "/home/ana"},
      {"~/loja", "/home/ana/loja"},
      {"~ana/loja", cwd + "/~ana/loja"},  // only the user's own "~" is expanded
      {"loja", cwd + "/loja"},
      {"/", "/"},
  };
  for (const auto& c : cases) EXPECT_EQ(standardPath(c.written), c.standard) << c.written;
}

TEST(StandardPath, SymbolicLinksStay) {
  zunta::testing::TempFolder temp;
  auto target = temp.mkdir("real");
  std::filesystem::create_directory_symlink(target, temp / "link");
  // The slash after the link is dropped, yet the result names "link" and not "real": the path is
  // tidied as text, not followed on disk.
  EXPECT_EQ(standardPath((temp / "link").string() + "/"), (temp / "link").string());
}

}  // namespace
}  // namespace zunta::foundation
