/*
 * Works out the bounds of a report's span and of the spans before and after it. Calendar kinds go
 * through helpers that snap a date to its start and ask the calendar for the following start, so a
 * period ends where the next one begins. Custom spans are moved by plain duration instead.
 */
#include "usage/report_period.h"

#include <algorithm>
#include <climits>

namespace zunta::usage {
namespace {

ReportPeriod dayAt(TimePoint date, const ReportCalendar& calendar) {
  const TimePoint start = calendar.startOfDay(date);
  // The sum is snapped again because addDays keeps the wall time: if a clock change makes this day
  // start at 01:00, a day later is 01:00 too, not that day's first instant.
  return {ReportPeriod::Kind::day, start, calendar.startOfDay(calendar.addDays(start, 1))};
}

ReportPeriod weekAt(TimePoint date, const ReportCalendar& calendar) {
  const TimePoint start = calendar.startOfWeek(date);
  return {ReportPeriod::Kind::week, start, calendar.startOfDay(calendar.addDays(start, 7))};
}

ReportPeriod monthAt(TimePoint date, const ReportCalendar& calendar) {
  const TimePoint start = calendar.startOfMonth(date);
  return {ReportPeriod::Kind::month, start, calendar.startOfMonth(calendar.addMonths(start, 1))};
}

}  // namespace

ReportPeriod ReportPeriod::containing(TimePoint date, Kind kind, const ReportCalendar& calendar) {
  switch (kind) {
    case Kind::day:
      return dayAt(date, calendar);
    case Kind::week:
      return weekAt(date, calendar);
    case Kind::month:
    case Kind::custom:
      break;
  }
  return monthAt(date, calendar);
}

ReportPeriod ReportPeriod::shifted(int n, const ReportCalendar& calendar) const {
  switch (kind) {
    case Kind::day:
      return dayAt(calendar.addDays(start, n), calendar);
    case Kind::week:
      // Widened before multiplying, since 400,000,000 weeks make 2,800,000,000 days, more than a
      // 32-bit int holds; the clamp keeps the cast in range.
      return weekAt(calendar.addDays(start, static_cast<int>(std::clamp<int64_t>(7LL * n, INT_MIN, INT_MAX))),
                    calendar);
    case Kind::month:
      return monthAt(calendar.addMonths(start, n), calendar);
    case Kind::custom:
      break;
  }
  const auto length = end - start;
  // A span from hour 10 to 14 shifted by -1 becomes 6 to 10.
  return {Kind::custom, start + n * length, end + n * length};
}

std::vector<TimePoint> ReportPeriod::days(const ReportCalendar& calendar) const {
  std::vector<TimePoint> result;
  for (TimePoint day = calendar.startOfDay(start); day < end;) {
    result.push_back(day);
    const TimePoint next = calendar.startOfDay(calendar.addDays(day, 1));
    if (next <= day) break;  // a calendar that cannot step forward must not loop
    day = next;
  }
  return result;
}

std::string_view rawValue(ReportPeriod::Kind kind) {
  switch (kind) {
    case ReportPeriod::Kind::day:
      return "day";
    case ReportPeriod::Kind::week:
      return "week";
    case ReportPeriod::Kind::month:
      return "month";
    case ReportPeriod::Kind::custom:
      break;
  }
  return "custom";
}

std::optional<ReportPeriod::Kind> reportPeriodKindFromRaw(std::string_view text) {
  // Text in another case, such as "Day", matches no kind and gives nullopt.
  for (auto kind : {ReportPeriod::Kind::day, ReportPeriod::Kind::week, ReportPeriod::Kind::month,
                    ReportPeriod::Kind::custom})
    if (rawValue(kind) == text) return kind;
  return std::nullopt;
}

}  // namespace zunta::usage
