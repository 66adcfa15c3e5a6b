#pragma once
// The calendar reports count in: days, weeks and months begin where the user's time zone and
// locale say (ICU), so a day may last 23 or 25 hours and a week may begin on Sunday or Monday.
#include <unicode/uversion.h>

#include <chrono>
#include <memory>
#include <string>

#include "foundation/environment.h"

U_NAMESPACE_BEGIN
class Calendar;
U_NAMESPACE_END

namespace zunta::usage {

using TimePoint = std::chrono::system_clock::time_point;

// Every operation that answers a time point throws std::out_of_range when the answer lies outside
// what a TimePoint holds (about the years 1678 to 2261).
class ReportCalendar {
 public:
  // The user's calendar: ICU's default time zone (TZ) and the locale of dates in `environment` (LC_ALL,
  // LC_TIME, LANG), which says the week's first day.
  static ReportCalendar current(const foundation::Environment& environment);
  // A calendar of a named time zone ("Europe/Lisbon") and locale ("pt_PT"); an unknown zone is UTC.
  ReportCalendar(const std::string& timeZone, const std::string& locale);

  ReportCalendar(const ReportCalendar& other);
  ReportCalendar& operator=(const ReportCalendar& other);
  ReportCalendar(ReportCalendar&&) noexcept;
  ReportCalendar& operator=(ReportCalendar&&) noexcept;
  ~ReportCalendar();

  // The first instant of the calendar day, week (the calendar's first weekday) or month of t.
  TimePoint startOfDay(TimePoint t) const;
  TimePoint startOfWeek(TimePoint t) const;
  TimePoint startOfMonth(TimePoint t) const;
  // The start of the clock hour holding t (t less its minutes, seconds and milliseconds).
  TimePoint startOfHour(TimePoint t) const;
  // The first instant of a civil date (Gregorian year, month 1 to 12, day) in the calendar's time zone.
  TimePoint startOfDay(int year, int month, int day) const;
  // Calendar arithmetic that keeps the wall time (n may be negative).
  TimePoint addDays(TimePoint t, int n) const;
  TimePoint addMonths(TimePoint t, int n) const;
  // The calendar's weekday number of t (1 to 7; 1 is Sunday in the Gregorian calendar) and its hour (0 to
  // 23).
  int weekday(TimePoint t) const;
  int hour(TimePoint t) const;

  // The clock hour holding t: where it starts, its weekday number and its hour, from one reading.
  struct Hour {
    TimePoint start;
    int weekday = 1;
    int hour = 0;
  };
  Hour hourOf(TimePoint t) const;

  // The ICU calendar itself, for formatting dates in the same zone and calendar.
  const icu::Calendar& icu() const { return *calendar_; }

 private:
  explicit ReportCalendar(std::unique_ptr<icu::Calendar> calendar);

  // ICU calendars compute through their own state: every call sets the time first. One thread at a time.
  std::unique_ptr<icu::Calendar> calendar_;
};

}  // namespace zunta::usage
