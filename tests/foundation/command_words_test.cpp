#include "foundation/command_words.h"

#include <gtest/gtest.h>

namespace zunta::foundation {
namespace {

using Words = std::vector<std::string>;

TEST(CommandWords, SplitsAtUnquotedSpacesAndKeepsQuotedOnesInTheWord) {
  const Environment env{{"HOME", "/home/a b"}, {"TOOL", "tool --fast"}, {"EMPTY", ""}};
  struct Case {
    std::string text;
    Words expected;
  };
  const Case cases[] = {
      // without quotes: split at single spaces after expansion, empty pieces dropped
      {"goose session", {"goose", "session"}},
      {"  aider  --x ", {"aider", "--x"}},
      {"a\tb", {"a\tb"}},
      {"$TOOL run", {"tool", "--fast", "run"}},
      {"$HOME/bin/tool", {"/home/a", "b/bin/tool"}},
      {"$EMPTY", {}},
      {"", {}},
      // a program whose path holds a space
      {"'/home/a b/bin/agent' --flag", {"/home/a b/bin/agent", "--flag"}},
      {"\"/home/a b/bin/agent\"", {"/home/a b/bin/agent"}},
      {"\"$HOME/bin/tool\" -v", {"/home/a b/bin/tool", "-v"}},
      {"'$HOME/bin/tool'", {"$HOME/bin/tool"}},    // single quotes expand nothing
      {"/opt/my' 'tools/x", {"/opt/my tools/x"}},  // pieces written together are one word
      {"'it'\"'\"'s' \"say \"'\"x\"'", {"it's", "say \"x\""}},
      {"a '' b \"$EMPTY\"", {"a", "", "b", ""}},
      // a quote without its partner is an ordinary character
      {"it's here", {"it's", "here"}},
      {"a \"b", {"a", "\"b"}},
      {"'a b' c\"", {"a b", "c\""}},
  };
  for (const auto& c : cases) EXPECT_EQ(commandWords(c.text, env), c.expected) << c.text;
}

}  // namespace
}  // namespace zunta::foundation
