/*
 * Checks the conversions between time points and their two text forms, the database one and ISO
 * 8601, in both directions. Expected values are built from UTC calendar fields by one helper, so
 * no result depends on the machine's time zone. The later tests cover times before 1970 and the
 * edges of the supported years, where text, offsets and plain seconds must agree on what is
 * refused.
 */
#include "foundation/time_text.h"

#include <gtest/gtest.h>

namespace zunta::foundation {
namespace {
using namespace std::chrono;

// Adds the clock fields to a UTC day, so dates before 1970 come out negative. The fields are not
// validated; pass real dates only.
TimePoint at(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
  return time_point_cast<TimePoint::duration>(sys_days{year{y} / mo / d} + hours{h} + minutes{mi} +
                                              seconds{s} + milliseconds{ms});
}

TEST(TimeText, DatabaseForm) {
  EXPECT_EQ(databaseTime(at(2024, 3, 5, 14, 7, 9, 42)), "2024-03-05 14:07:09.042");
  // Digits below a millisecond are cut, not rounded: rounding 59.999999 would carry this time into
  // the year 2000.
  EXPECT_EQ(databaseTime(at(1999, 12, 31, 23, 59, 59, 999) + microseconds(999)), "1999-12-31 23:59:59.999");
  EXPECT_EQ(parseDatabaseTime("2024-03-05 14:07:09.042"), at(2024, 3, 5, 14, 7, 9, 42));
  EXPECT_EQ(parseDatabaseTime("2024-03-05 14:07:09"), at(2024, 3, 5, 14, 7, 9));
  // The parser is looser than the writer: it takes "T" for the blank, and ".5" is a fraction, 500
  // ms rather than 5.
  EXPECT_EQ(parseDatabaseTime("2024-03-05T14:07:09.5"), at(2024, 3, 5, 14, 7, 9, 500));
  for (auto bad : {"", "2024-03-05", "2024-02-30 00:00:00", "2024-03-05 24:00:00", "2024-03-05 14:07:09.",
                   "2024-03-05 14:07:09Z", "24-03-05 14:07:09"}) {
    EXPECT_EQ(parseDatabaseTime(bad), std::nullopt) << bad;
  }
}

TEST(TimeText, DatabaseTextOrderIsTimeOrder) {
  // Two milliseconds apart, across a change from one-digit to two-digit day. Zero padding keeps
  // the order: "09" sorts before "10", while a bare "9" would sort after it.
  const TimePoint a = at(2024, 1, 9, 23, 59, 59, 999), b = at(2024, 1, 10, 0, 0, 0, 1);
  EXPECT_LT(databaseTime(a), databaseTime(b));
}

TEST(TimeText, Iso8601) {
  const TimePoint t = at(2024, 3, 5, 14, 7, 9, 42);
  EXPECT_EQ(iso8601(t), "2024-03-05T14:07:09Z");
  EXPECT_EQ(iso8601(t, true), "2024-03-05T14:07:09.042Z");
  struct Case {
    std::string text;
    std::optional<TimePoint> point;
  };
  // The offset is subtracted to reach UTC: 11:07:09 at -03:00 is 14:07:09. A text without a zone
  // is refused, because its instant is unknown.
  const Case cases[] = {
      {"2024-03-05T14:07:09Z", at(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T14:07:09.042Z", t},
      {"2024-03-05T14:07:09.042123456Z", t + microseconds(123) + nanoseconds(456)},
      {"2024-03-05T11:07:09-03:00", at(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T16:07:09+0200", at(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T16:07:09+02", at(2024, 3, 5, 14, 7, 9)},
      {"2024-03-05T14:07:09", std::nullopt},
      {"2024-03-05 14:07:09Z", std::nullopt},
      {"2024-03-05T14:07:09Zjunk", std::nullopt},
      {"2024-13-05T14:07:09Z", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseIso8601(c.text), c.point) << c.text;
  // The round trip needs the milliseconds form, since t carries 42 ms that the short form drops.
  EXPECT_EQ(parseIso8601(iso8601(t, true)), t);
}

TEST(TimeText, BeforeTheEpoch) {
  // This is -500 ms from the epoch, so the seconds must be rounded down to -1 with 500 ms left
  // over. Rounding towards zero would give 1970 and a negative fraction.
  EXPECT_EQ(databaseTime(at(1969, 12, 31, 23, 59, 59, 500)), "1969-12-31 23:59:59.500");
  EXPECT_EQ(parseIso8601("1969-12-31T23:59:59.5Z"), at(1969, 12, 31, 23, 59, 59, 500));
}

// A date outside 1678 to 2261 is refused rather than wrapped around to another by the nanosecond clock.
TEST(TimeText, DatesOutsideTheSupportedYearsAreRefused) {
  struct Case {
    std::string text;
    std::optional<TimePoint> point;
  };
  const Case cases[] = {
      {"1678-01-01T00:00:00Z", at(1678, 1, 1, 0, 0, 0)},
      {"2261-12-31T23:59:59.999Z", at(2261, 12, 31, 23, 59, 59, 999)},
      {"1677-12-31T23:59:59.999Z", std::nullopt},
      {"2262-01-01T00:00:00Z", std::nullopt},
      {"2262-04-12T00:00:00Z", std::nullopt},  // past what a TimePoint holds at all
      {"1677-09-21T00:00:00Z", std::nullopt},
      {"9999-12-31T23:59:59Z", std::nullopt},
      {"1000-01-01T00:00:00Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"1678-01-01T00:30:00+01:00", std::nullopt},  // the offset takes it before the first instant
      {"2261-12-31T23:30:00-01:00", std::nullopt},
      {"2262-01-01T00:30:00+01:00", at(2261, 12, 31, 23, 30, 0)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIso8601(c.text), c.point) << c.text;
    // The form check accepts dates outside the supported years, so a caller can tell a refused
    // date from text that is no date. Month 13 still fails it, as checked below.
    EXPECT_TRUE(isIso8601Form(c.text)) << c.text;
  }
  for (auto text : {"9999-12-31 00:00:00", "1000-01-01 00:00:00.000", "2262-04-12T00:00:00"})
    EXPECT_EQ(parseDatabaseTime(text), std::nullopt) << text;
  EXPECT_EQ(parseDatabaseTime("2261-12-31 23:59:59.999"), at(2261, 12, 31, 23, 59, 59, 999));
  for (auto text : {"9999-13-31T00:00:00Z", "9999-12-31", "ontem"}) EXPECT_FALSE(isIso8601Form(text)) << text;

  using seconds_d = duration<double>;
  // The range includes its first instant and excludes its end, so end itself is refused below.
  const double first = double(kEarliestDate.time_since_epoch() / seconds(1));
  const double end = double(kEndOfDates.time_since_epoch() / seconds(1));
  EXPECT_EQ(supportedTime(seconds_d(first)), at(1678, 1, 1, 0, 0, 0));
  EXPECT_EQ(supportedTime(seconds_d(first - 1)), std::nullopt);
  EXPECT_EQ(supportedTime(seconds_d(end)), std::nullopt);
  // Converting a double that the integer type cannot hold is undefined in C++, so the range has to
  // be judged before the conversion.
  EXPECT_EQ(supportedTime(seconds_d(1e308)), std::nullopt);
  EXPECT_EQ(supportedTime(seconds_d(-1e308)), std::nullopt);
  // A half is exact in binary, so the comparison needs no tolerance.
  EXPECT_EQ(supportedTime(seconds_d(1740830400.5)), at(2025, 3, 1, 12, 0, 0, 500));
}

}  // namespace
}  // namespace zunta::foundation
