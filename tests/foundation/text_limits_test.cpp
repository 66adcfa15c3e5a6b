/*
 * Checks the size limits on text at their exact edges: the largest accepted value passes and one
 * unit more is refused. Cuts and prompts are measured in bytes, names in characters as a reader
 * sees them. Refusals are caught through the failure helper, whose message is then compared.
 */
#include "foundation/text_limits.h"

#include <gtest/gtest.h>

#include "foundation/platform.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {

using zunta::testing::failure;

TEST(TextLimits, CutsKeepWholeCharacters) {
  const std::string acute = "e\u0301";  // one character of two code points
  struct Case {
    std::string text;
    std::size_t bytes;
    std::string cut;
  };
  // The combining mark takes two bytes, so "a", "e" and the mark need 4; at 3 the whole accented
  // letter goes. In the last row the repaired text is 2 + 3 + 3 bytes, and a limit of 4 has no
  // room for the first replacement.
  const Case cases[] = {
      {"curto", 10, "curto"},
      {"abcdef", 3, "abc"},
      {"aç", 2, "a"},               // "ç" would need one byte more
      {"a" + acute + "b", 3, "a"},  // the mark stays with its letter
      {"a" + acute + "b", 4, "a" + acute},
      {"ok\xff\xfe", 4, "ok"},  // invalid bytes become U+FFFD first, three bytes each
  };
  for (const auto& c : cases) EXPECT_EQ(cutToBytes(c.text, c.bytes), c.cut) << c.text << " " << c.bytes;
}

TEST(TextLimits, PromptsAndCommandLinesFitOrAreRefused) {
  const std::size_t limit = promptLimit();
  EXPECT_EQ(limit, platform::argumentLimit());
  EXPECT_GE(limit, 131071u);
  requirePromptFits(std::string(limit, 'p'));
  EXPECT_NE(failure([&] { requirePromptFits(std::string(limit + 1, 'p')); })
                .message()
                .find(std::to_string(limit + 1) + " bytes, mais que os " + std::to_string(limit)),
            std::string::npos);

  requireCommandLineFits({"agent", std::string(limit, 'p')}, {{"HOME", "/home/ana"}});
  failure([&] { requireCommandLineFits({"agent", std::string(limit + 1, 'p')}, {}); });
  // Each argument fits, all of them do not.
  std::vector<std::string> many(platform::commandLineLimit() / limit + 2, std::string(limit, 'p'));
  // The division rounds down, so the two extra arguments take the sum past the total: with a total
  // of 10 and a limit of 3, 3 + 2 arguments make 15.
  EXPECT_TRUE(failure([&] { requireCommandLineFits(many, {}); }).message().starts_with("A linha de comando"));
}

TEST(TextLimits, NamesAreCountedInCharacters) {
  requireCharacters(std::string(200, 'n'), kNameLimit, "O nome");
  std::string accented;
  for (int i = 0; i < 200; ++i) accented += "é";  // 400 bytes, 200 characters
  requireCharacters(accented, kNameLimit, "O nome");
  EXPECT_EQ(failure([&] { requireCharacters(accented + "é", kNameLimit, "O papel"); }).message(),
            "O papel tem 201 caracteres; o limite é 200.");
}

}  // namespace
}  // namespace zunta::foundation
