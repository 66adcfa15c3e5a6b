#include "usage/report_period.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>

#include "store/sql_value.h"

namespace zunta::usage {
namespace {

using Kind = ReportPeriod::Kind;

// An instant written in UTC, "2026-03-29 00:00".
TimePoint utc(const std::string& text) {
  return *store::parseDatabaseDate(text);
}
std::string utcText(TimePoint t) {
  return store::databaseDateText(t).substr(0, 16);
}

// Lisbon moves its clocks forward on 29 March 2026 (01:00 UTC) and back on 25 October 2026 (01:00 UTC);
// Santiago skips its midnight of 6 September 2026; Germany's weeks begin on Monday, the United States' on
// Sunday.
struct ContainingCase {
  std::string zone, locale, date;
  Kind kind;
  std::string start, end;
  Kind madeKind;
};

class Containing : public ::testing::TestWithParam<ContainingCase> {};

TEST_P(Containing, FindsThePeriodOfTheDate) {
  const auto& c = GetParam();
  const ReportCalendar calendar(c.zone, c.locale);
  const auto period = ReportPeriod::containing(utc(c.date), c.kind, calendar);
  EXPECT_EQ(utcText(period.start), c.start);
  EXPECT_EQ(utcText(period.end), c.end);
  EXPECT_EQ(period.kind, c.madeKind);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, Containing,
    ::testing::Values(
        ContainingCase{"UTC", "en_US", "2026-11-03 15:20", Kind::day, "2026-11-03 00:00", "2026-11-04 00:00",
                       Kind::day},
        // local midnight in São Paulo is 03:00 UTC: 00:30 UTC still belongs to the day before
        ContainingCase{"America/Sao_Paulo", "pt_BR", "2026-11-03 00:30", Kind::day, "2026-11-02 03:00",
                       "2026-11-03 03:00", Kind::day},
        // 23 hours: the clocks move forward
        ContainingCase{"Europe/Lisbon", "pt_PT", "2026-03-29 12:00", Kind::day, "2026-03-29 00:00",
                       "2026-03-29 23:00", Kind::day},
        // 25 hours: the clocks move back
        ContainingCase{"Europe/Lisbon", "pt_PT", "2026-10-25 12:00", Kind::day, "2026-10-24 23:00",
                       "2026-10-26 00:00", Kind::day},
        // a day without a midnight begins when its clocks start
        ContainingCase{"America/Santiago", "es_CL", "2026-09-06 12:00", Kind::day, "2026-09-06 04:00",
                       "2026-09-07 03:00", Kind::day},
        // Sunday 1 March 2026: a Monday week began six days earlier, a Sunday week begins that day
        ContainingCase{"UTC", "de_DE", "2026-03-01 10:00", Kind::week, "2026-02-23 00:00", "2026-03-02 00:00",
                       Kind::week},
        ContainingCase{"UTC", "en_US", "2026-03-01 10:00", Kind::week, "2026-03-01 00:00", "2026-03-08 00:00",
                       Kind::week},
        ContainingCase{"Europe/Lisbon", "de_DE", "2026-03-25 10:00", Kind::week, "2026-03-23 00:00",
                       "2026-03-29 23:00", Kind::week},
        ContainingCase{"Europe/Lisbon", "pt_PT", "2026-03-31 23:30", Kind::month, "2026-03-31 23:00",
                       "2026-04-30 23:00", Kind::month},
        ContainingCase{"UTC", "en_US", "2026-02-14 08:00", Kind::custom, "2026-02-01 00:00",
                       "2026-03-01 00:00", Kind::month}),
    // Zone, locale and date: Europe_Lisbon_pt_PT_2026_03_29_12_00.
    [](const ::testing::TestParamInfo<ContainingCase>& info) {
      std::string name = info.param.zone + "_" + info.param.locale + "_" + info.param.date;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST(ReportPeriodShift, MovesByWholeCalendarPeriods) {
  const ReportCalendar lisbon("Europe/Lisbon", "pt_PT");
  const auto march = ReportPeriod::containing(utc("2026-03-10 12:00"), Kind::month, lisbon);
  const auto february = march.shifted(-1, lisbon);
  EXPECT_EQ(february, (ReportPeriod{Kind::month, utc("2026-02-01 00:00"), utc("2026-03-01 00:00")}));
  EXPECT_EQ(march.shifted(0, lisbon), march);
  const auto leapMarch = ReportPeriod::containing(utc("2024-03-10 12:00"), Kind::month, lisbon);
  EXPECT_EQ(leapMarch.shifted(-1, lisbon).end - leapMarch.shifted(-1, lisbon).start,
            std::chrono::hours(24 * 29));

  // from the 23-hour day, one day on and one day back: local midnights both
  const auto shortDay = ReportPeriod::containing(utc("2026-03-29 12:00"), Kind::day, lisbon);
  EXPECT_EQ(shortDay.shifted(1, lisbon),
            (ReportPeriod{Kind::day, utc("2026-03-29 23:00"), utc("2026-03-30 23:00")}));
  EXPECT_EQ(shortDay.shifted(-1, lisbon),
            (ReportPeriod{Kind::day, utc("2026-03-28 00:00"), utc("2026-03-29 00:00")}));

  const auto week =
      ReportPeriod::containing(utc("2026-04-01 12:00"), Kind::week, ReportCalendar("Europe/Lisbon", "de_DE"));
  EXPECT_EQ(week.shifted(-1, ReportCalendar("Europe/Lisbon", "de_DE")),
            (ReportPeriod{Kind::week, utc("2026-03-23 00:00"), utc("2026-03-29 23:00")}));

  // a hand-made day with other boundaries becomes a whole day again
  const ReportPeriod odd{Kind::day, utc("2026-06-10 05:00"), utc("2026-06-10 06:00")};
  EXPECT_EQ(odd.shifted(0, ReportCalendar("UTC", "en_US")),
            (ReportPeriod{Kind::day, utc("2026-06-10 00:00"), utc("2026-06-11 00:00")}));
  // a shift, or a day, beyond what a time point holds is refused rather than wrapped around
  EXPECT_THROW(week.shifted(INT_MAX, lisbon), std::out_of_range);
  EXPECT_THROW(march.shifted(INT_MIN, lisbon), std::out_of_range);
  EXPECT_THROW(shortDay.shifted(200'000, lisbon), std::out_of_range);
  EXPECT_THROW(lisbon.startOfDay(9999, 12, 1), std::out_of_range);
  EXPECT_THROW(lisbon.startOfDay(1600, 1, 1), std::out_of_range);
  EXPECT_EQ(lisbon.startOfDay(2262, 4, 10), utc("2262-04-09 23:00"));
}

TEST(ReportPeriodShift, ACustomPeriodKeepsItsLengthInSeconds) {
  const ReportCalendar lisbon("Europe/Lisbon", "pt_PT");
  const ReportPeriod january{Kind::custom, utc("2026-01-10 00:00"), utc("2026-01-15 00:00")};
  EXPECT_EQ(january.shifted(-1, lisbon),
            (ReportPeriod{Kind::custom, utc("2026-01-05 00:00"), utc("2026-01-10 00:00")}));
  // local midnight of 29 March to local midnight of 1 April is 71 hours; a step back keeps 71 hours and
  // lands at 01:00 local, not at a midnight
  const ReportPeriod acrossChange{Kind::custom, utc("2026-03-29 00:00"), utc("2026-03-31 23:00")};
  EXPECT_EQ(acrossChange.shifted(-1, lisbon),
            (ReportPeriod{Kind::custom, utc("2026-03-26 01:00"), utc("2026-03-29 00:00")}));
}

TEST(ReportPeriodDays, ListsTheStartOfEveryDayTouched) {
  const ReportCalendar utcCalendar("UTC", "en_US");
  const ReportCalendar lisbon("Europe/Lisbon", "pt_PT");
  auto texts = [](const std::vector<TimePoint>& days) {
    std::vector<std::string> out;
    for (auto d : days) out.push_back(utcText(d));
    return out;
  };
  using ::testing::ElementsAre;
  EXPECT_EQ(
      ReportPeriod::containing(utc("2026-03-04 12:00"), Kind::week, utcCalendar).days(utcCalendar).size(),
      7u);
  EXPECT_THAT(
      texts(ReportPeriod{Kind::custom, utc("2026-03-01 12:00"), utc("2026-03-03 00:00")}.days(utcCalendar)),
      ElementsAre("2026-03-01 00:00", "2026-03-02 00:00"));
  EXPECT_THAT(
      texts(ReportPeriod{Kind::custom, utc("2026-03-01 12:00"), utc("2026-03-01 12:00")}.days(utcCalendar)),
      ElementsAre("2026-03-01 00:00"));
  EXPECT_THAT(ReportPeriod(Kind::custom, utc("2026-03-01 00:00"), utc("2026-03-01 00:00")).days(utcCalendar),
              ::testing::IsEmpty());
  EXPECT_THAT(ReportPeriod(Kind::custom, utc("2026-11-16 00:00"), utc("2026-11-01 00:00")).days(utcCalendar),
              ::testing::IsEmpty());
  // across the change of time, every day starts at a local midnight
  EXPECT_THAT(
      texts(ReportPeriod{Kind::custom, utc("2026-03-28 00:00"), utc("2026-03-30 23:00")}.days(lisbon)),
      ElementsAre("2026-03-28 00:00", "2026-03-29 00:00", "2026-03-29 23:00"));
}

TEST(ReportPeriodKind, RawTexts) {
  for (auto [kind, text] : {std::pair{Kind::day, "day"},
                            {Kind::week, "week"},
                            {Kind::month, "month"},
                            {Kind::custom, "custom"}}) {
    EXPECT_EQ(rawValue(kind), text);
    EXPECT_EQ(reportPeriodKindFromRaw(text), kind);
  }
  EXPECT_EQ(reportPeriodKindFromRaw("Day"), std::nullopt);
}

}  // namespace
}  // namespace zunta::usage
