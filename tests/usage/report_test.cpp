/*
 * Checks what a usage report derives from its data: the top project, the peak three-hour window,
 * the busiest weekday and the id strings of its parts. The tests fill the report's public fields
 * directly, with no store involved, and then ask the accessors. An empty report has no answer to
 * the first three; on a tie the first project, the earliest window or the lowest weekday wins.
 */
#include "usage/report.h"

#include <gtest/gtest.h>

namespace zunta::usage {
namespace {

Report emptyReport() {
  return Report(ReportPeriod{ReportPeriod::Kind::day, {}, {}});
}

// (row, hour, seconds) entries of a heatmap
Report withHeatmap(const std::vector<std::tuple<int, int, double>>& cells) {
  Report report = emptyReport();
  // Entries for the same cell add up. The index isn't checked, so row must stay within 0 to 6 and
  // hour within 0 to 23.
  for (auto [row, hour, seconds] : cells) report.heatmap[row][hour] += seconds;
  return report;
}

TEST(ReportModel, StartsEmpty) {
  const Report report = emptyReport();
  ASSERT_EQ(report.heatmap.size(), 7u);
  for (const auto& row : report.heatmap) EXPECT_EQ(row, std::vector<double>(24, 0.0));
  EXPECT_EQ(report.topProject(), std::nullopt);
  EXPECT_EQ(report.peakWindow(), std::nullopt);
  EXPECT_EQ(report.busiestWeekday(), std::nullopt);
  Report changed = report;
  changed.heatmap[2][5] = 1;  // rows are separate lists
  EXPECT_EQ(changed.heatmap[3][5], 0);
}

TEST(ReportModel, TopProjectIsTheFirstOfTheMostSeconds) {
  Report report = emptyReport();
  // With both at 0 seconds the first entry still wins; the 9 in b's last field doesn't count.
  // Below, b and c tie at 30 and c's larger last field doesn't break the tie.
  report.projects = {{"a", 0, 5, 1, 1}, {"b", 0, 0, 0, 9}};
  EXPECT_EQ(report.topProject()->project, "a");
  report.projects = {{"a", 10, 0, 1, 0}, {"b", 30, 0, 1, 0}, {"c", 30, 0, 1, 5}};
  EXPECT_EQ(report.topProject()->project, "b");
}

struct PeakCase {
  std::string name;
  std::vector<std::tuple<int, int, double>> cells;
  std::optional<Report::PeakWindow> peak;
};

TEST(ReportModel, PeakWindowTakesThreeHoursWithinOneDay) {
  // Hours are summed over all weekdays before windows are compared, and a window starts no later
  // than 21. In the midnight case 22, 23 and 0 would give 350 if hours wrapped, but the best is 21
  // to 23 with 200. In the last case hour 5 totals 20, and 3 is the earliest start that covers it.
  const std::vector<PeakCase> cases{
      {"two equal windows: the earlier",
       {{1, 9, 100}, {1, 10, 100}, {4, 11, 100}, {2, 14, 100}, {2, 15, 100}, {2, 16, 100}},
       Report::PeakWindow{9, 300}},
      {"only the last hour", {{3, 23, 50}}, Report::PeakWindow{21, 50}},
      {"only the first hour", {{3, 0, 50}}, Report::PeakWindow{0, 50}},
      {"no window across midnight", {{1, 22, 100}, {1, 23, 100}, {2, 0, 150}}, Report::PeakWindow{21, 200}},
      {"summed over weekdays", {{0, 5, 10}, {6, 5, 10}, {3, 17, 15}}, Report::PeakWindow{3, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(withHeatmap(c.cells).peakWindow(), c.peak) << c.name;
}

TEST(ReportModel, BusiestWeekdayIsTheLowestOfTheGreatestRows) {
  // Row 5 reaches 60 only as 30 + 30, so whole rows are compared, not single cells.
  EXPECT_EQ(withHeatmap({{2, 1, 60}, {5, 20, 30}, {5, 21, 30}}).busiestWeekday(), 2);
  EXPECT_EQ(withHeatmap({{5, 1, 60}, {1, 20, 10}}).busiestWeekday(), 5);
}

TEST(ReportModel, Identities) {
  EXPECT_EQ((Report::ModelCost{std::nullopt, "haiku-4-5"}).id(), "?/haiku-4-5");
  EXPECT_EQ((Report::ModelCost{"claude", "sonnet-4-5"}).id(), "claude/sonnet-4-5");
  const TimePoint day{std::chrono::seconds(1'793'491'200)};
  // The time part is seconds since the epoch and keeps at least one decimal, so whole seconds end
  // in ".0" while a quarter second gives ".25".
  EXPECT_EQ((Report::DayValue{day, "Sessões", 2}).id(), "1793491200.0-Sessões");
  EXPECT_EQ((Report::DayValue{day + std::chrono::milliseconds(250), "", 2}).id(), "1793491200.25-");
  // day starts whose shortest form would be an exponent
  EXPECT_EQ((Report::DayValue{TimePoint{std::chrono::seconds(1'728'000'000)}, "Sessões", 1}).id(),
            "1728000000.0-Sessões");
  EXPECT_EQ((Report::DayValue{TimePoint{std::chrono::seconds(2'000'000'000)}, "", 1}).id(), "2000000000.0-");
  EXPECT_EQ((Report::DayValue{TimePoint{std::chrono::seconds(-86'400)}, "", 1}).id(), "-86400.0-");
  EXPECT_EQ((Report::ProjectTime{"web"}).id(), "web");
}

}  // namespace
}  // namespace zunta::usage
