// The conversions of backup values: what each kind of key accepts, and what anything else becomes.
#include <gtest/gtest.h>

#include "foundation/time_text.h"
#include "store/importer.h"

namespace zunta::store {
namespace {

using nlohmann::json;
using Q = QuovImporter;

// Keeps "no date" apart from a date, so one EXPECT_EQ serves both kinds of case.
std::optional<std::string> iso(const std::optional<TimePoint>& time) {
  if (!time) return std::nullopt;
  return foundation::iso8601(*time, true);
}

// Texts need a time and a zone; numbers count from 1970, in seconds up to 1e12 and in milliseconds
// above it.
TEST(ImporterValues, Dates) {
  struct Case {
    json value;
    std::optional<std::string> date;
  };
  // The offset is applied: 09:00 at -03:00 is 12:00 UTC. The upper bound is tested from both
  // sides: the end of 2261 is accepted, while 2262-04-12 is the day after the last one a 64-bit
  // count of nanoseconds since 1970 can reach.
  const Case cases[] = {
      {"2025-03-01T12:00:00.123Z", "2025-03-01T12:00:00.123Z"},
      {"2025-03-01T12:00:00Z", "2025-03-01T12:00:00.000Z"},
      {"2025-03-01T09:00:00-03:00", "2025-03-01T12:00:00.000Z"},
      {"2025-03-01", std::nullopt},
      {"ontem", std::nullopt},
      {1740830400, "2025-03-01T12:00:00.000Z"},     // seconds
      {1740830400123, "2025-03-01T12:00:00.123Z"},  // milliseconds, above 1e12
      {1740830400.5, "2025-03-01T12:00:00.500Z"},   // fractional seconds
      {1000000000000, std::nullopt},                // 1e12 is still seconds: beyond the clock's range
      {1000000000001, "2001-09-09T01:46:40.001Z"},  // just above: milliseconds
      // outside the dates a record holds: none, rather than a date wrapped around to another
      {"9999-12-31T00:00:00Z", std::nullopt},
      {"1000-01-01T00:00:00Z", std::nullopt},
      {"2262-04-12T00:00:00Z", std::nullopt},
      {"2261-12-31T23:59:59Z", "2261-12-31T23:59:59.000Z"},
      {-9300000000, std::nullopt},      // seconds before 1678
      {253402214400000, std::nullopt},  // 9999-12-31 in milliseconds
      {9.3e18, std::nullopt},           // past a whole number of milliseconds
      {1e308, std::nullopt},            // a number past a double is read as this
      {true, std::nullopt},
      {nullptr, std::nullopt},
      {json::object(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(iso(Q::date(c.value)), c.date) << c.value.dump();
}

// The same values go through all three conversions, since each is strict in its own way. count()
// and cost() give 0 for what they cannot read, wholeNumber() gives nothing.
TEST(ImporterValues, CountsCostsAndWholeNumbers) {
  struct Case {
    json value;
    int64_t count;
    double cost;
    std::optional<int64_t> whole;
  };
  // count() drops the fraction towards zero, so -12.9 gives -12. Strings are read only as whole
  // integers: "+7" is 7, but "0.5", " 12" and "12abc" are 0 even as a cost. wholeNumber() takes no
  // strings, and 12.0 but not 12.9. The unsigned 18446744073709551615 is too large for a count yet
  // remains a cost.
  const Case cases[] = {
      {12, 12, 12, 12},
      {12.9, 12, 12.9, std::nullopt},
      {-12.9, -12, -12.9, std::nullopt},
      {12.0, 12, 12, 12},
      {"-3", -3, -3, std::nullopt},
      {"+7", 7, 7, std::nullopt},
      {"3", 3, 3, std::nullopt},
      {"0.5", 0, 0, std::nullopt},
      {"12abc", 0, 0, std::nullopt},
      {" 12", 0, 0, std::nullopt},
      {"", 0, 0, std::nullopt},
      {"99999999999999999999", 0, 0, std::nullopt},
      {18446744073709551615ull, 0, 18446744073709551615.0, std::nullopt},
      {1e30, 0, 1e30, std::nullopt},
      {nullptr, 0, 0, std::nullopt},
      {true, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Q::count(c.value), c.count) << c.value.dump();
    EXPECT_DOUBLE_EQ(Q::cost(c.value), c.cost) << c.value.dump();
    EXPECT_EQ(Q::wholeNumber(c.value), c.whole) << c.value.dump();
  }
}

TEST(ImporterValues, TextsAndIds) {
  EXPECT_EQ(Q::text("  a "), "  a ");
  EXPECT_EQ(Q::text(3), std::nullopt);
  // Spaces and tabs alone count as empty.
  EXPECT_EQ(Q::nonEmpty(" \t "), std::nullopt);
  EXPECT_EQ(Q::nonEmpty(" x\t"), " x\t");  // kept untrimmed
  EXPECT_EQ(Q::nonEmpty("\n"), "\n");      // line ends are not blanks
  EXPECT_EQ(Q::nonEmpty(nullptr), std::nullopt);
  EXPECT_EQ(Q::anyText("m-1"), "m-1");
  EXPECT_EQ(Q::anyText(42), "42");
  // A whole number written with a fraction part gives the same text as the integer, so 42 and 42.0
  // lead to the same id.
  EXPECT_EQ(Q::anyText(42.0), "42");
  EXPECT_EQ(Q::anyText(-7), "-7");
}

// The name comes from the first usable key: name goes before goal, last_user_message before
// branch, and branch before the folder's last part. A fixed text is the last resort.
TEST(ImporterValues, SessionNames) {
  const std::string eighty(80, 'g');
  struct Case {
    json row;
    std::string worktree;
    std::string name;
  };
  // Blank names and names that are not text are passed over. Empty lines at the start are skipped,
  // so "\n\nsegunda linha" gives its third line, and 80 characters are cut to 60.
  const Case cases[] = {
      {{{"name", "Fix tests\nand then more"}}, "", "Fix tests"},
      {{{"goal", eighty}}, "", std::string(60, 'g')},
      {{{"name", " \t "}, {"goal", "revisar o caixa"}}, "", "revisar o caixa"},
      {{{"name", "\n\nsegunda linha"}}, "", "segunda linha"},
      {{{"last_user_message", "ação"}, {"branch", "feature/x"}}, "", "ação"},
      {{{"branch", "feature/x"}}, "/srv/loja", "feature/x"},
      {{{"name", 7}}, "/srv/loja", "loja"},
      {json::object(), "", "sessão do Quov"},
  };
  for (const auto& c : cases) EXPECT_EQ(Q::sessionName(c.row, c.worktree), c.name) << c.row.dump();
  // characters, not bytes
  std::string accented;
  // Each "é" is two bytes, so 70 of them are 140 bytes and the expected 60 are 120. A limit of 60
  // bytes would leave only 30.
  for (int i = 0; i < 70; ++i) accented += "é";
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "é";
  EXPECT_EQ(Q::sessionName({{"name", accented}}, ""), sixty);
}

TEST(ImporterReport, Lines) {
  // Only the path is set; the counts start at 0 and the lists empty, so just the fixed lines
  // appear.
  QuovImporter::Report report{.backup = "/b/x.json"};
  EXPECT_EQ(
      report.description(),
      "backup: /b/x.json\nprojetos: 0 novos, 0 atualizados\nsessões: 0 novas, 0 atualizadas, 0 rodando agora "
      "(adotadas)\ncusto: 0 registros novos\nPRs: 0");
  // Three skipped entries are all named, with no "..." after them.
  report.skipped = {"a", "b", "c"};
  EXPECT_TRUE(report.description().ends_with("\nPRs: 0\nignorados: 3 (a; b; c)")) << report.description();
  // With six, the number is still the full count, but the names stop after the third.
  report.skipped = {"a", "b", "c", "d", "e", "f"};
  EXPECT_TRUE(report.description().ends_with("\nignorados: 6 (a; b; c; ...)")) << report.description();
}

}  // namespace
}  // namespace zunta::store
