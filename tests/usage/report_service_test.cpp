/*
 * Checks the figures a report derives from stored events, usage rows, sessions and pull requests.
 * A typical test writes rows through the ReportStore helpers, asks for a report over a period and
 * compares totals, daily values, projects and the heatmap of weekday by hour with numbers worked
 * out by hand. One test instead compares the report with a plain walk over random history, and the
 * last one calls addToHeatmap directly. Rows can be added between two reports in a test, as each
 * report reads the store anew.
 */
#include "usage/report_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "report_fixture.h"
#include "store/usage_records.h"

namespace zunta::usage {
namespace {

using ::testing::ElementsAre;
using testing::ReportStore;
using testing::SessionStatus;
using testing::UsageRow;
using testing::utc;

constexpr auto working = SessionStatus::working;
constexpr auto waiting = SessionStatus::waiting;
constexpr auto review = SessionStatus::review;
constexpr auto idle = SessionStatus::idle;

// 10 June 2026 is a Wednesday: heatmap row 3 in the Gregorian calendar.
constexpr int wednesday = 3;
// The end is exclusive: an event or usage row at exactly dayEnd belongs to the next day.
const std::string dayStart = "2026-06-10 00:00", dayEnd = "2026-06-11 00:00";

class ReportTime : public ReportStore {
 protected:
  Report day() const { return report(dayStart, dayEnd); }
};

// Just working and waiting add time. Session a works for 1800 s and waits for 900 s; b works for
// 1200 s and 1800 s, because the repeated working at 10:20 ends one interval and opens the next.
TEST_F(ReportTime, EachStatusLastsUntilTheSessionsNextOne) {
  session("a");
  event("a", working, "2026-06-10 10:00");
  event("a", waiting, "2026-06-10 10:30");
  event("a", review, "2026-06-10 10:45");  // ends the waiting, adds nothing
  session("b");
  event("b", working, "2026-06-10 10:00");
  event("b", working, "2026-06-10 10:20");
  event("b", idle, "2026-06-10 10:50");
  event("b", std::nullopt, "2026-06-10 10:55", "message");  // no status: not an interval end
  session("c");
  event("c", review, "2026-06-10 11:00");
  event("c", idle, "2026-06-10 12:00");

  const Report r = day();
  EXPECT_EQ(r.agentSeconds, 1800 + 1200 + 1800);
  EXPECT_EQ(r.waitingSeconds, 900);
  EXPECT_EQ(r.sessionsActive, 2);  // c only reviewed and idled
  // More than the 3600 s of an hour, since sessions that work at the same time are added up.
  EXPECT_EQ(r.heatmap[wednesday][10], 1800 + 1200 + 1800);
  ASSERT_EQ(r.projects.size(), 1u);
  EXPECT_EQ(r.projects[0], (Report::ProjectTime{"web", 4800, 900, 2, 0}));
}

TEST_F(ReportTime, IntervalsAreClippedToThePeriodAndCappedAt12Hours) {
  // older history: a status long ago, then the one that opens into the period
  session("old");
  // These two May events must be passed over: the status that counts at the period's start is the
  // last one before it.
  event("old", working, "2026-05-01 08:00");
  event("old", idle, "2026-05-01 09:00");
  event("old", working, "2026-06-03 09:00");  // the week before, nothing since
  session("long");
  event("long", working, "2026-06-10 02:00");
  event("long", idle, "2026-06-10 22:00");  // 20 hours
  session("edge");
  event("edge", waiting, "2026-06-10 00:00");  // exactly at the start
  event("edge", idle, "2026-06-10 01:00");
  event("edge", working, "2026-06-11 00:00");  // exactly at the end: not read

  const Report r = day();
  // For "old", clipping comes before the cap: the working status of 3 June covers all 24 hours of
  // the day and is cut to 12. Capped from its real start it would end on 3 June and add nothing.
  // The 20 hours of "long" are cut to 12 as well.
  EXPECT_EQ(r.agentSeconds, 43'200 + 43'200);
  EXPECT_EQ(r.waitingSeconds, 3600);
  // Waiting alone makes a session active, so "edge" counts.
  EXPECT_EQ(r.sessionsActive, 3);
  // the clipped interval counts from the period start; waiting stays out of the heatmap
  EXPECT_EQ(r.heatmap[wednesday][0], 3600);
  // "old" fills hours 0 to 11 and "long", capped, hours 2 to 13. They overlap in hour 11, hour 13
  // has "long" alone, and hour 14 lies past both caps.
  EXPECT_EQ(r.heatmap[wednesday][11], 7200);
  EXPECT_EQ(r.heatmap[wednesday][13], 3600);
  EXPECT_EQ(r.heatmap[wednesday][14], 0);
}

TEST_F(ReportTime, TheLastIntervalEndsNow) {
  session("a");
  event("a", working, "2026-06-10 09:00");
  now = utc("2026-06-10 09:45");
  EXPECT_EQ(day().agentSeconds, 2700);
  // The open interval would now end before it begins, and must give zero rather than negative
  // time.
  now = utc("2026-06-09 12:00");  // the period lies wholly in the future
  const Report future = day();
  EXPECT_EQ(future.agentSeconds, 0);
  EXPECT_EQ(future.sessionsActive, 0);
}

TEST_F(ReportTime, ImportedSessionsWithoutEventsAreEstimatedFromTheirReplies) {
  imported("q");
  event("q", std::nullopt, "2026-06-10 09:00", "import:quov");
  // If this copy counted as a status, it would open an interval of 12 hours after the cap, and the
  // replies would not be used for an estimate.
  event("q", working, "2026-06-10 09:00", "import:quov");  // the importer's copies never count
  for (auto at : {"2026-06-10 10:00:00", "2026-06-10 10:02:00", "2026-06-10 10:20:00", "2026-06-10 10:20:00"})
    usage({.sessionId = "q", .at = at});
  // an imported session with a status of its own, even long before, is measured by its events only
  imported("m");
  event("m", idle, "2026-02-01 12:00");
  usage({.sessionId = "m", .at = "2026-06-10 15:00"});

  const Report r = day();
  // One term per reply: the first counts a minute, the second its distance of 120 s from the
  // first, the third a minute because 18 minutes is too long a gap, and the repeated time nothing.
  EXPECT_EQ(r.agentSeconds, 60 + 120 + 60 + 0);
  EXPECT_EQ(r.heatmap[wednesday][9], 60);  // the first reply's minute begins before 10:00
  EXPECT_EQ(r.heatmap[wednesday][10], 180);
  // Session m's reply at 15:00 would put a minute into hour 14 if it were estimated too.
  EXPECT_EQ(r.heatmap[wednesday][14], 0);
  EXPECT_EQ(r.sessionsActive, 1);
  EXPECT_EQ(r.waitingSeconds, 0);
}

TEST_F(ReportTime, ADayOfTheChangeOfTimeHasItsOwnLength) {
  const ReportCalendar lisbon("Europe/Lisbon", "pt_PT");
  session("a", "2026-03-29 05:00");
  event("a", working, "2026-03-29 00:00");  // local midnight (00:00 UTC)
  event("a", waiting, "2026-03-29 11:00");  // local noon, after the clocks moved forward
  event("a", working, "2026-10-25 00:00");  // 01:00 local, before the clocks move back
  event("a", idle, "2026-10-25 03:00");     // 03:00 local, after: three hours, two of them hour 1
  const auto shortDay = ReportPeriod::containing(utc("2026-03-29 12:00"), ReportPeriod::Kind::day, lisbon);
  const Report march = service(lisbon).report(shortDay);
  // Elapsed time, not clock time: local midnight to noon is 11 hours on this day. With the 12
  // hours of waiting it makes up the day's 23.
  EXPECT_EQ(march.agentSeconds, 11 * 3600);
  EXPECT_EQ(march.waitingSeconds, 12 * 3600);  // 11:00 to 23:00 UTC, the day's end
  EXPECT_EQ(march.heatmap[0][0], 3600);        // a Sunday
  EXPECT_EQ(march.heatmap[0][2], 3600);        // the hour after 00:00 is 02:00
  EXPECT_EQ(march.heatmap[0][1], 0);
  ASSERT_EQ(march.sessionsByDay.size(), 1u);
  EXPECT_EQ(march.sessionsByDay[0].value, 1);

  const auto longDay = ReportPeriod::containing(utc("2026-10-25 12:00"), ReportPeriod::Kind::day, lisbon);
  const Report october = service(lisbon).report(longDay);
  // The clock still reads 30 June, yet the interval counts in full: now limits just a session's
  // last interval, and this one ends at a later event.
  EXPECT_EQ(october.agentSeconds, 3 * 3600);
  // 00:00 to 02:00 UTC is 01:00 to 02:00 local time twice over, so both hours land in the same
  // cell.
  EXPECT_EQ(october.heatmap[0][1], 2 * 3600);
  EXPECT_EQ(october.heatmap[0][2], 3600);
}

TEST_F(ReportTime, APeriodThatEndsBeforeItStartsIsEmpty) {
  session("a", "2026-06-05 00:00");
  event("a", working, "2026-06-05 10:00");
  usage({.sessionId = "a", .at = "2026-06-05 10:05", .cost = 1});
  // The rows of 5 June lie between the two dates, so a report that swapped them would not be
  // empty.
  const Report r = report("2026-06-16 00:00", "2026-06-01 00:00");
  EXPECT_EQ(r.agentSeconds, 0);
  EXPECT_EQ(r.sessionsCreated, 0);
  EXPECT_EQ(r.cost, 0);
  EXPECT_TRUE(r.sessionsByDay.empty());
  EXPECT_TRUE(r.projects.empty());
}

// The last status before the period and the events inside it give what every event of history gives.
TEST_F(ReportTime, MatchesAWalkOverEveryEventOfHistory) {
  // The fixed seed gives the same history on each run, and the standard defines this generator's
  // output, so a failure can be repeated.
  std::mt19937 random(7);
  const TimePoint first = utc("2026-05-01 00:00");
  std::map<std::string, std::vector<std::pair<TimePoint, SessionStatus>>> history;
  for (int s = 0; s < 6; ++s) {
    const std::string id = "s" + std::to_string(s);
    session(id);
    TimePoint at = first + std::chrono::minutes(random() % 5000);
    for (int e = 0; e < 60; ++e) {
      // The step can be 0 minutes, so two events of a session may share an instant. The walk then
      // takes them in the order they were written.
      at += std::chrono::minutes(random() % (s == 5 ? 4000 : 400));  // s5: rare and long
      const auto status = store::allSessionStatuses[random() % store::allSessionStatuses.size()];
      event(id, status, store::databaseDateText(at));
      history[id].emplace_back(at, status);
    }
  }
  const ReportPeriod period{ReportPeriod::Kind::custom, utc("2026-05-12 07:30"), utc("2026-05-19 07:30")};
  // Inside the period, so open intervals end here and not at the period's end.
  now = utc("2026-05-17 12:00");
  double agent = 0, waitingTime = 0;
  int active = 0;
  for (const auto& [id, events] : history) {
    bool counted = false;
    for (size_t i = 0; i < events.size() && events[i].first < period.end; ++i) {
      if (events[i].second != working && events[i].second != waiting) continue;
      // The next event ends the interval even when it is later than now; now matters just when no
      // further event lies before the period's end.
      TimePoint next = i + 1 < events.size() && events[i + 1].first < period.end ? events[i + 1].first
                                                                                 : std::min(period.end, now);
      const auto from = std::max(events[i].first, period.start), to = std::min(next, period.end);
      // Drops intervals that ended before the period, that have no length, or that would start
      // after now.
      if (to <= from) continue;
      const double t = std::min(std::chrono::duration<double>(to - from).count(), 43'200.0);
      (events[i].second == working ? agent : waitingTime) += t;
      counted = true;
    }
    // Adds one for each session with counted time, however many intervals it had.
    active += counted;
  }
  const Report r = service().report(period);
  EXPECT_DOUBLE_EQ(r.agentSeconds, agent);
  EXPECT_DOUBLE_EQ(r.waitingSeconds, waitingTime);
  EXPECT_EQ(r.sessionsActive, active);
  // Guards against a history that leaves nothing to compare, where zeros would match zeros.
  EXPECT_GT(agent, 0);
}

class ReportCost : public ReportStore {};

TEST_F(ReportCost, SumsRowsByModelDayAndProject) {
  project("p2", "api");
  session("a");
  session("b", "2026-01-01 00:00", "p2");
  event("b", working, "2026-06-10 09:00");
  event("b", idle, "2026-06-10 09:10");
  usage({.sessionId = "a",
         .at = "2026-06-10 10:00",
         .model = "claude-haiku-4-5",
         .cost = 0.5,
         .input = 100,
         .output = 50,
         .cacheRead = 1000,
         .cacheWrite = 200});
  usage({.sessionId = "a", .at = "2026-06-11 10:00", .model = "claude-haiku-4-5", .cost = 0.25, .input = 1});
  // A row without a model is listed as "desconhecido" under its agent.
  usage({.sessionId = "b", .at = "2026-06-10 11:00", .model = std::nullopt, .cost = 2});
  // With neither session nor agent, the cost still counts in the totals, by model and by day. The
  // "claude-" prefix is cut from model names, which leaves an empty one here.
  usage({.sessionId = std::nullopt,
         .at = "2026-06-10 12:00",
         .model = "claude-",
         .agent = std::nullopt,
         .cost = 4});
  usage({.sessionId = "a", .at = "2026-06-12 00:00", .cost = 100});  // after the period

  const Report r = report("2026-06-10 00:00", "2026-06-12 00:00");
  // 0.5 + 0.25 + 2 + 4; the 100 falls exactly on the excluded end.
  EXPECT_DOUBLE_EQ(r.cost, 6.75);
  EXPECT_EQ(r.tokens, (TokenUsage{.input = 101, .output = 50, .cacheWrite5m = 200, .cacheRead = 1000}));
  // Highest cost first. The haiku entry joins two rows from different days: 0.5 + 0.25 in cost and
  // 100 + 1 input tokens, with the row count of 2 at the end.
  EXPECT_THAT(r.costByModel,
              ElementsAre(Report::ModelCost{std::nullopt, "", 4, 0, 0, 0, 0, 1},
                          Report::ModelCost{"claude", "desconhecido", 2, 0, 0, 0, 0, 1},
                          Report::ModelCost{"claude", "haiku-4-5", 0.75, 101, 50, 1000, 200, 2}));
  EXPECT_EQ(r.costByModel[2].id(), "claude/haiku-4-5");
  const TimePoint day10 = utc("2026-06-10 00:00"), day11 = utc("2026-06-11 00:00");
  // Days ascend, and within a day the highest cost comes first.
  EXPECT_THAT(
      r.costByDay,
      ElementsAre(Report::DayValue{day10, "", 4}, Report::DayValue{day10, "desconhecido", 2},
                  Report::DayValue{day10, "haiku-4-5", 0.5}, Report::DayValue{day11, "haiku-4-5", 0.25}));
  // 100 input + 50 output + 200 cache write.
  EXPECT_EQ(r.tokensByDay[2], (Report::DayValue{day10, "haiku-4-5", 350}));  // cache reads left out
  // api has time, web only cost; the row without a session is in no project
  EXPECT_THAT(r.projects, ElementsAre(Report::ProjectTime{"api", 600, 0, 1, 2},
                                      Report::ProjectTime{"web", 0, 0, 0, 0.75}));
}

TEST_F(ReportCost, ProjectsOfEqualTimeGoByCostAndSameNamesShareAnEntry) {
  project("p2", "api");
  project("p3", "api");
  // Projects p2 and p3 are both named "api", so their half hours join into one entry of 3600 s
  // with two sessions, ahead of web's 1800 s.
  for (auto [id, projectId] : {std::pair{"a", "p1"}, {"b", "p2"}, {"c", "p3"}}) {
    session(id, "2026-01-01 00:00", projectId);
    event(id, working, "2026-06-10 10:00");
    event(id, idle, "2026-06-10 10:30");
  }
  usage({.sessionId = "a", .at = "2026-06-10 10:10", .cost = 1});
  const Report r = report(dayStart, dayEnd);
  EXPECT_THAT(r.projects, ElementsAre(Report::ProjectTime{"api", 3600, 0, 2, 0},
                                      Report::ProjectTime{"web", 1800, 0, 1, 1}));
  project("p4", "zeta");
  session("d", "2026-01-01 00:00", "p4");
  event("d", working, "2026-06-10 11:00");
  event("d", idle, "2026-06-10 11:30");
  usage({.sessionId = "d", .at = "2026-06-10 11:10", .cost = 3});
  EXPECT_EQ(report(dayStart, dayEnd).projects[1].project, "zeta");  // 1800 s like web, more cost
}

TEST_F(ReportCost, SessionsCreatedPerDayAndMergedPullRequests) {
  session("before", "2026-06-01 11:59");  // same day, before the start
  session("a", "2026-06-01 12:00");
  // One second before the excluded end, so it still counts.
  session("b", "2026-06-03 23:59:59");
  session("after", "2026-06-04 00:00");
  // The records leave out different fields to show how titles are built: pr2 has no owner, pr3 no
  // repository and pr4 no number, which shows as #0. pr5 is merged exactly at the end and so stays
  // out.
  store_.write([](store::WriteTransaction& tx) {
    using store::PullRequestRecord;
    tx.insert(PullRequestRecord{.id = "pr1",
                                .repoOwner = "acme",
                                .repoName = "web",
                                .number = 42,
                                .mergedAt = utc("2026-06-02 10:00")});
    tx.insert(
        PullRequestRecord{.id = "pr2", .repoName = "web", .number = 7, .mergedAt = utc("2026-06-03 10:00")});
    tx.insert(PullRequestRecord{.id = "pr3", .number = 42, .mergedAt = utc("2026-06-01 13:00")});
    tx.insert(PullRequestRecord{
        .id = "pr4", .repoOwner = "acme", .repoName = "web", .mergedAt = utc("2026-06-01 12:30")});
    tx.insert(PullRequestRecord{.id = "pr5",
                                .repoOwner = "acme",
                                .repoName = "web",
                                .number = 1,
                                .mergedAt = utc("2026-06-04 00:00")});
  });
  const Report r = report("2026-06-01 12:00", "2026-06-04 00:00");
  EXPECT_EQ(r.sessionsCreated, 2);
  // Days are listed by their midnight even though the period starts at noon, and a day without
  // sessions keeps an entry of 0. The cost list, by contrast, has no entries without usage.
  EXPECT_THAT(r.sessionsByDay, ElementsAre(Report::DayValue{utc("2026-06-01 00:00"), "Sessões", 1},
                                           Report::DayValue{utc("2026-06-02 00:00"), "Sessões", 0},
                                           Report::DayValue{utc("2026-06-03 00:00"), "Sessões", 1}));
  EXPECT_TRUE(r.costByDay.empty());
  // The latest merge comes first.
  EXPECT_THAT(r.mergedPRs, ElementsAre(Report::PR{"pr2", "web #7", utc("2026-06-03 10:00")},
                                       Report::PR{"pr1", "acme/web #42", utc("2026-06-02 10:00")},
                                       Report::PR{"pr3", " #42", utc("2026-06-01 13:00")},
                                       Report::PR{"pr4", "acme/web #0", utc("2026-06-01 12:30")}));
}

TEST(ReportHeatmap, SpreadsTimeHourByHour) {
  testing::TempFolder temp;
  const ReportService service(store::ZuntaStore::open({temp.path() / "c", temp.path() / "s"}),
                              ReportCalendar("UTC", "en_US"));
  Heatmap map = Report::emptyHeatmap();
  // A duration of zero or less must leave the map as it was.
  service.addToHeatmap(map, utc("2026-06-10 10:00"), 0);
  service.addToHeatmap(map, utc("2026-06-10 10:00"), -5);
  EXPECT_EQ(map, Report::emptyHeatmap());
  service.addToHeatmap(map, utc("2026-06-10 14:00"), 3600);
  EXPECT_EQ(map[wednesday][14], 3600);
  EXPECT_EQ(map[wednesday][15], 0);
  // 5400 s from 10:45 run to 12:15: 900 s up to 11:00, a full hour, then 900 s after 12:00.
  service.addToHeatmap(map, utc("2026-06-10 10:45"), 5400);
  EXPECT_EQ(map[wednesday][10], 900);
  EXPECT_EQ(map[wednesday][11], 3600);
  EXPECT_EQ(map[wednesday][12], 900);
  // Sunday is row 0 and Saturday row 6, so passing midnight here goes from the last row back to
  // the first.
  service.addToHeatmap(map, utc("2026-06-13 23:30"), 3600);  // Saturday night into Sunday
  EXPECT_EQ(map[6][23], 1800);
  EXPECT_EQ(map[0][0], 1800);
  // a zone half an hour off UTC has its hours start at half past
  const ReportService kolkata(store::ZuntaStore::open({temp.path() / "c", temp.path() / "s"}),
                              ReportCalendar("Asia/Kolkata", "en_IN"));
  Heatmap india = Report::emptyHeatmap();
  // Splitting at full UTC hours would put all 3600 s into one cell; the split has to fall at 04:30
  // UTC, which is 10:00 local.
  kolkata.addToHeatmap(india, utc("2026-06-10 04:00"), 3600);  // 09:30 to 10:30 local
  EXPECT_EQ(india[wednesday][9], 1800);
  EXPECT_EQ(india[wednesday][10], 1800);
}

}  // namespace
}  // namespace zunta::usage
