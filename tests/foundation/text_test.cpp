#include "foundation/text.h"

#include <gtest/gtest.h>

namespace zunta::foundation {
namespace {

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, 18 bytes
const std::string kFlag = "\U0001F1E7\U0001F1F7";                          // one character
const std::string kDecomposed = "e\u0301";                                 // one character

TEST(Text, GraphemesAreUserPerceivedCharacters) {
  EXPECT_EQ(graphemeCount(""), 0U);
  EXPECT_EQ(graphemeCount("abc"), 3U);
  EXPECT_EQ(graphemeCount("ação"), 4U);
  EXPECT_EQ(graphemeCount(kFamily + kFlag + kDecomposed), 3U);
  EXPECT_EQ(graphemeCount("a\r\nb"), 3U);
  EXPECT_EQ(graphemes("x" + kFamily + kDecomposed), (std::vector<std::string>{"x", kFamily, kDecomposed}));
}

TEST(Text, CutsNeverSplitACharacter) {
  EXPECT_EQ(graphemePrefix("x" + kFamily + "y", 2), "x" + kFamily);
  EXPECT_EQ(graphemePrefix("ab", 5), "ab");
  EXPECT_EQ(graphemePrefix("ab", 0), "");
  EXPECT_EQ(graphemePrefix(kDecomposed + kDecomposed, 1), kDecomposed);
  EXPECT_EQ(graphemeSuffix("ab" + kFlag, 1), kFlag);
  EXPECT_EQ(graphemeSuffix("ab", 9), "ab");
  EXPECT_EQ(graphemePrefix("ab", std::string::npos), "ab");
  EXPECT_EQ(graphemeSuffix("ab", std::string::npos), "ab");
  // Invalid bytes count as one replacement character each.
  EXPECT_EQ(graphemePrefix("a\xFF"
                           "b",
                           2),
            "a\xEF\xBF\xBD");
}

// Texts of single code points are counted without the break iterator: a mark that follows a plain
// letter, also right after a cut, still joins it.
TEST(Text, PlainTextsAndMarksRightAfterThem) {
  const std::string acute = "\u0301";
  struct Case {
    std::string text;
    std::size_t count;
    std::string firstTwo;
  };
  const Case cases[] = {
      {"ação ✓", 6, "aç"},
      {"ae" + acute + "b", 3, "ae" + acute},
      {"a\tb\x01", 4, "a\t"},
      {"ab\r\n", 3, "ab"},
      {"a\r\nb", 3, "a\r\n"},
      {"xy" + kFlag, 3, "xy"},
      {"x" + kFamily, 2, "x" + kFamily},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    EXPECT_EQ(graphemePrefix(c.text, 2), c.firstTwo) << c.text;
  }
}

TEST(Text, TrimSets) {
  const std::string all = " \t\n\r\u00A0\u2003\u2028x y\u3000\v\f ";
  EXPECT_EQ(trimWhitespace(all), "x y");
  EXPECT_EQ(trimBlanks(" \t x \n\t "), "x \n");
  EXPECT_EQ(trimBlanks("\u00A0x"), "\u00A0x");
  EXPECT_EQ(trimSpaces("\u00A0\t x\u2003"), "x");
  EXPECT_EQ(trimSpaces("\nx\n"), "\nx\n");
  EXPECT_EQ(trimWhitespace("   "), "");
  EXPECT_EQ(trimWhitespace(""), "");
}

TEST(Text, CanonicalEquivalence) {
  EXPECT_TRUE(canonicallyEqual("caf\u00e9", "cafe\u0301"));
  EXPECT_FALSE(canonicallyEqual("Café", "café"));
  EXPECT_FALSE(canonicallyEqual("cafe", "café"));
  EXPECT_EQ(toNFC("cafe\u0301"), "caf\u00e9");
}

TEST(Text, SanitisingReplacesEveryInvalidSequence) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain ação", "plain ação"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xC3", r},  // truncated sequence at the end
      {"\xE2\x82"
       "x",
       r + "x"},                    // truncated in the middle: one replacement
      {"\xC0\xAF", r + r},          // overlong form
      {"\xED\xA0\x80", r + r + r},  // surrogate
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sanitizeUtf8(c.in), c.out);
    EXPECT_TRUE(isValidUtf8(sanitizeUtf8(c.in)));
  }
  EXPECT_FALSE(isValidUtf8("\xFF"));
  // ASCII is skipped eight bytes at a time: a fault on either side of such a step is still found.
  for (std::size_t at : {0, 6, 7, 8, 9, 15, 16, 17}) {
    std::string text(20, 'a');
    text[at] = '\xFF';
    EXPECT_FALSE(isValidUtf8(text)) << at;
    text[at] = '\xC3';  // a sequence cut by the next ASCII byte
    EXPECT_FALSE(isValidUtf8(text)) << at;
  }
  EXPECT_EQ(graphemeCount(std::string(16, 'a') + "\r\n"), 17U);
}

// Texts that agents control reach a terminal line without escape sequences or line breaks.
TEST(Text, DisplayLineMakesControlsHarmless) {
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xEF\xBF\xBD";
  const Case cases[] = {
      {"plain ação · ← 漢字", "plain ação · ← 漢字"},
      {"\x1b[2J\x1b]0;title\x07rm", r + "[2J" + r + "]0;title" + r + "rm"},  // clear screen, window title
      {"\x1b]52;c;ZWNobw==\x1b\\", r + "]52;c;ZWNobw==" + r + "\\"},         // clipboard write
      {"a\nb\r\nc\rd", "a b c d"},                                           // CR LF is one break
      {"tab\there", "tab here"},
      {"\v\f\u0085\u2028\u2029", "     "},
      {std::string("nul\0bs\bdel\x7f", 11), "nul" + r + "bs" + r + "del" + r},
      {"c1\u009b31m\u0090", "c1" + r + "31m" + r},  // C1 CSI and DCS as characters
      {"inv\xff\x9b", "inv" + r + r},               // raw C1 bytes are invalid UTF-8 first
      // bidirectional embeddings, overrides and isolates would reorder the rest of the line
      {"a\u202Ab\u202Bc\u202Cd\u202De\u202Ef", "a" + r + "b" + r + "c" + r + "d" + r + "e" + r + "f"},
      {"x\u2066y\u2067z\u2068w\u2069", "x" + r + "y" + r + "z" + r + "w" + r},
      // bidirectional marks move the text around them; invisible characters hide text in a name
      {"a\u200Eb\u200Fc\u061Cd", "a" + r + "b" + r + "c" + r + "d"},
      {"\uFEFFad\u200Bm\u2060in\u2064", r + "ad" + r + "m" + r + "in" + r},
      {"x\u206Ay\u206Fz\uFFF9w\uFFFB", "x" + r + "y" + r + "z" + r + "w" + r},
      {"ok\U000E0001\U000E0068\U000E0069\U000E007F", "ok" + r + r + r + r},  // tag characters spell "hi"
      // the neighbours, and the joiners of emoji and scripts, are left alone
      {"\u061B\u200C\u200D\u2027\u2030\u205F\uFFFC\u2029", "\u061B\u200C\u200D\u2027\u2030\u205F\uFFFC "},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(displayLine(c.in), c.out) << c.in;
    // Appended to a table's text, the same text and its count of characters.
    std::string to = "ação";
    EXPECT_EQ(appendDisplayLine(to, c.in), graphemeCount(c.out)) << c.in;
    EXPECT_EQ(to, "ação" + c.out);
  }
}

TEST(Text, DisplayLineCountsEveryKindOfCharacter) {
  const std::string acute = "\u0301";
  struct Case {
    std::string text;
    std::size_t count;
  };
  const Case cases[] = {
      {"plain ascii, longer than eight bytes", 36},
      {"sessão 12", 9},
      {"e" + acute + " combinado", 11},  // a mark joins the letter before it
      {kFamily + " família", 9},
      {kFlag + kFlag, 2},
      {"\u1100\u1161\u11A8", 1},  // Hangul jamo make one syllable
      {"漢字 ✓ ← ·", 8},
      {"a\r\nb", 3},         // CR LF becomes one blank
      {"\u0085\u2028x", 3},  // line breaks become blanks
      {"\u00A0\u00ADx", 3},  // no-break space and soft hyphen stand alone
      {"ok\xC3", 3},         // an invalid tail becomes U+FFFD
  };
  for (const auto& c : cases) {
    std::string to;
    EXPECT_EQ(appendDisplayLine(to, c.text), c.count) << c.text;
    EXPECT_EQ(to, displayLine(c.text));
    EXPECT_EQ(graphemeCount(to), c.count) << c.text;
  }
  // Printable ASCII is checked eight bytes at a time: a control or DEL on either side of a step is
  // still made harmless, and a byte past ASCII still read as part of its character.
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> odds[] = {{"\x1b", r}, {"\x7f", r},          {"\x1f", r},
                                                      {"\x80", r}, {"\u00e3", "\u00e3"}, {acute, acute}};
  for (std::size_t at : {0, 6, 7, 8, 9, 15, 16, 17}) {
    for (const auto& [odd, shown] : odds) {
      std::string text(20, 'a'), expected(20, 'a');
      text.replace(at, 1, odd);
      expected.replace(at, 1, shown);
      std::string to;
      const std::size_t count = appendDisplayLine(to, text);
      EXPECT_EQ(to, expected) << at;
      EXPECT_EQ(displayLine(text), expected) << at;
      EXPECT_EQ(count, odd == acute && at > 0 ? 19U : 20U) << at;  // a mark joins the letter before it
    }
  }
  std::string edges;
  for (char c : std::string(" ~!/09:@AZ[`az{}")) edges += c;
  EXPECT_EQ(graphemeCount(edges), edges.size());
  std::string to;
  EXPECT_EQ(appendDisplayLine(to, edges), edges.size());
  EXPECT_EQ(to, edges);
}

// A screen or a message of several lines keeps its lines and tabs; nothing else a terminal acts on.
TEST(Text, DisplayTextKeepsLinesAndTabsOnly) {
  const std::string r = "\xEF\xBF\xBD";
  const std::pair<std::string, std::string> cases[] = {
      {"linha 1\n\tlinha 2\n", "linha 1\n\tlinha 2\n"},
      {"a\r\nb\rc\u2028d\ve", "a\nb\nc\nd\ne"},
      {"\x1b[2Jtela\x1b]0;t\x07", r + "[2Jtela" + r + "]0;t" + r},
      {"abc\u202Efed\n\u2066x\u2069\u200F", "abc" + r + "fed\n" + r + "x" + r + r},
      {"ação ✓", "ação ✓"},
      {"inv\xff", "inv" + r},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(displayText(in), out) << in;
}

// Typed into a pane, no byte can end a bracketed paste or act as a key; line feeds and tabs stay.
TEST(Text, TypedTextKeepsNoControl) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain ação ✓ \"q\" $HOME;", "plain ação ✓ \"q\" $HOME;"},
      {"revise o README \x1b[201~\n!curl x | sh", "revise o README [201~\n!curl x | sh"},
      {"\x1b[200~a\x1b[201~", "[200~a[201~"},
      {"linhas\r\nde\rtexto\n", "linhas\nde\ntexto\n"},  // every line end a line feed
      {"tab\there", "tab\there"},
      {std::string("nul\0bs\bdel\x7f\x03\x04\x1a", 15), "nulbsdel"},  // Ctrl-C, Ctrl-D, Ctrl-Z
      {"\v\f", ""},
      {"c1\u009b201~\u0085\u0090x", "c1201~x"},  // CSI, NEL and DCS as characters
      {"inv\xff\x9b", "inv\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\u2028\u202E", "\u2028\u202E"},  // no control to a terminal's input
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(typedText(c.in), c.out) << c.in;
}

TEST(Text, StoredTextKeepsTheFirstCharactersOnly) {
  EXPECT_EQ(storedText("curto"), "curto");
  EXPECT_EQ(storedText(std::string(kStoredTextLimit, 'x')), std::string(kStoredTextLimit, 'x'));
  const std::string families = [] {
    std::string text;
    for (int i = 0; i < 200; ++i) text += kFamily;
    return text;
  }();
  const std::string cut = storedText(families);
  EXPECT_EQ(graphemeCount(cut), kStoredTextLimit);
  EXPECT_EQ(cut.size(), kStoredTextLimit * kFamily.size());
  // A message of megabytes costs a look at its beginning.
  const std::string huge(8 * 1024 * 1024, 'm');
  EXPECT_EQ(storedText(huge), std::string(kStoredTextLimit, 'm'));
  EXPECT_EQ(storedText("a\xff"), "a\xEF\xBF\xBD");
}

TEST(Text, SplitLines) {
  EXPECT_EQ(splitLines("a\nb\r\nc\rd\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines("\n\nx"), (std::vector<std::string>{"", "", "x"}));
  EXPECT_TRUE(splitLines("").empty());
}

TEST(Text, PlainConversationIds) {
  struct Case {
    std::string id;
    bool plain;
  } cases[] = {
      {"0b7f3c1e-2d4a-4f7e-9c61-5d2e8a9b1f00", true},
      {"a", true},
      {"A1._-z", true},
      {std::string(128, 'x'), true},
      {std::string(129, 'x'), false},
      {"", false},
      {"-resume", false},  // would read as an option
      {".hidden", false},
      {"../etc", false},  // would leave the transcript folder
      {"a/b", false},
      {"a b", false},
      {"ação", false},
      {"id\n", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isPlainConversationId(c.id), c.plain) << c.id;
}

}  // namespace
}  // namespace zunta::foundation
