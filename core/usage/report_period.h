#pragma once
// The span a report covers: a calendar day, week or month, or a custom span, half-open [start, end).
#include <optional>
#include <string_view>
#include <vector>

#include "usage/report_calendar.h"

namespace zunta::usage {

struct ReportPeriod {
  enum class Kind { day, week, month, custom };

  Kind kind = Kind::custom;
  TimePoint start{};
  TimePoint end{};  // excluded

  // The period of the kind that contains the date; a custom period containing a date is its month.
  static ReportPeriod containing(TimePoint date, Kind kind, const ReportCalendar& calendar);
  // n periods later (n < 0: earlier). Days, weeks and months are recomputed from the calendar; a
  // custom period keeps its exact length in seconds.
  ReportPeriod shifted(int n, const ReportCalendar& calendar) const;
  // The start of every calendar day the period touches (the first may lie before start).
  std::vector<TimePoint> days(const ReportCalendar& calendar) const;

  bool contains(TimePoint t) const { return start <= t && t < end; }
  bool operator==(const ReportPeriod&) const = default;
};

std::string_view rawValue(ReportPeriod::Kind kind);
std::optional<ReportPeriod::Kind> reportPeriodKindFromRaw(std::string_view text);

}  // namespace zunta::usage
