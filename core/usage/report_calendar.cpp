/*
 * Does the calendar arithmetic of reports in one time zone and locale: starts of hours, days,
 * weeks and months, additions, and the weekday and hour of an instant. The methods set the one ICU
 * calendar they hold to an instant, then change or read its fields, so a result does not depend on
 * the call before. Since const methods change that calendar too, two threads must not use the same
 * object at once; a copy has its own. Instants pass through ICU's milliseconds, which drops finer
 * digits.
 */
#include "usage/report_calendar.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cmath>
#include <stdexcept>

#include "foundation/icu_text.h"
#include "foundation/user_locale.h"

namespace zunta::usage {
namespace {

UDate toUDate(TimePoint t) {
  // Rounds down rather than towards zero: half a millisecond before 1970 becomes -1, not 0, and so
  // stays in the earlier day.
  return static_cast<UDate>(std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count());
}

// An ICU date as a time point; one beyond what a time point holds would wrap around.
TimePoint fromUDate(UDate date) {
  using std::chrono::milliseconds;
  // Both limits are rounded inward, so that a date right at a limit still fits a time point.
  static const double earliest =
      static_cast<double>(std::chrono::ceil<milliseconds>(TimePoint::min().time_since_epoch()).count());
  static const double latest =
      static_cast<double>(std::chrono::floor<milliseconds>(TimePoint::max().time_since_epoch()).count());
  // Written as a negated range test so that NaN, which fails both comparisons, is thrown as well.
  if (!(date >= earliest && date <= latest)) throw std::out_of_range("date outside the time range");
  return TimePoint(milliseconds(std::llround(date)));
}

// The calendar's time after an addition; ICU refuses one that leaves its own range.
TimePoint added(icu::Calendar& calendar, UErrorCode status) {
  // The status comes from the addition. ICU calls do nothing once it holds a failure, so the one
  // check below covers both steps.
  const UDate date = calendar.getTime(status);
  if (U_FAILURE(status)) throw std::out_of_range("date outside the calendar's range");
  return fromUDate(date);
}

// A midnight that repeats (the clocks went back) begins at its first occurrence; one that the clocks
// skipped begins at the first instant after the gap.
std::unique_ptr<icu::Calendar> prepared(icu::Calendar* made, UErrorCode status) {
  // Takes ownership first, so the calendar is released whichever way the function ends.
  std::unique_ptr<icu::Calendar> calendar(made);
  // If ICU made no calendar, one in GMT with the root locale stands in; an error is thrown only
  // when that fails as well.
  if (U_FAILURE(status) || !calendar) {
    // Cleared because ICU would refuse the next call while the status still holds a failure.
    status = U_ZERO_ERROR;
    calendar.reset(
        icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !calendar) throw std::runtime_error("ICU: no calendar");
  }
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  return calendar;
}

// Midnight of the day the calendar is set to.
TimePoint midnight(icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.set(UCAL_HOUR_OF_DAY, 0);
  calendar.set(UCAL_MINUTE, 0);
  calendar.set(UCAL_SECOND, 0);
  calendar.set(UCAL_MILLISECOND, 0);
  // The set() calls only note the fields; the instant is worked out here, and this is where the
  // options for repeated and skipped times take effect.
  return fromUDate(calendar.getTime(status));
}

}  // namespace

ReportCalendar ReportCalendar::current(const foundation::Environment& environment) {
  UErrorCode status = U_ZERO_ERROR;
  return ReportCalendar(prepared(
      icu::Calendar::createInstance(foundation::userLocale(environment, "LC_TIME"), status), status));
}

ReportCalendar::ReportCalendar(const std::string& timeZone, const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU answers an unknown zone name with a zone that behaves like GMT, not with null. The
  // calendar created from the zone takes ownership of it.
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(foundation::toUnicode(timeZone));
  calendar_ = prepared(icu::Calendar::createInstance(zone, icu::Locale(locale.c_str()), status), status);
}

ReportCalendar::ReportCalendar(std::unique_ptr<icu::Calendar> calendar) : calendar_(std::move(calendar)) {}
ReportCalendar::ReportCalendar(const ReportCalendar& other) : calendar_(other.calendar_->clone()) {}
ReportCalendar& ReportCalendar::operator=(const ReportCalendar& other) {
  if (this != &other) calendar_.reset(other.calendar_->clone());
  return *this;
}
// A calendar that was moved from holds nothing: it may be assigned to or destroyed, but not
// queried or copied.
ReportCalendar::ReportCalendar(ReportCalendar&&) noexcept = default;
ReportCalendar& ReportCalendar::operator=(ReportCalendar&&) noexcept = default;
ReportCalendar::~ReportCalendar() = default;

TimePoint ReportCalendar::startOfDay(TimePoint t) const {
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(toUDate(t), status);
  return midnight(*calendar_);
}

TimePoint ReportCalendar::startOfWeek(TimePoint t) const {
  // The days since the week began: for a Sunday (1) in a week that starts on Monday (2), (1 - 2 +
  // 7) % 7 = 6. Adding 7 keeps the remainder from going negative.
  const int back = (weekday(t) - static_cast<int>(calendar_->getFirstDayOfWeek()) + 7) % 7;
  // The outer call matters where the clocks skipped midnight: that day starts at, say, 1:00, and
  // going back by days keeps 1:00 until it is set to midnight again.
  return startOfDay(addDays(startOfDay(t), -back));
}

TimePoint ReportCalendar::startOfMonth(TimePoint t) const {
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(toUDate(t), status);
  calendar_->set(UCAL_DATE, 1);
  return midnight(*calendar_);
}

TimePoint ReportCalendar::startOfHour(TimePoint t) const {
  return hourOf(t).start;
}

ReportCalendar::Hour ReportCalendar::hourOf(TimePoint t) const {
  // Taken off the instant rather than set as a wall time: an hour that repeats has two starts.
  UErrorCode status = U_ZERO_ERROR;
  const UDate at = toUDate(t);
  calendar_->setTime(at, status);
  // Milliseconds since the local hour began: 14:25:30.250 gives (25 * 60 + 30) * 1000 + 250 =
  // 1,530,250. Local fields are used because some zones lie half an hour off UTC.
  const int32_t intoHour =
      (calendar_->get(UCAL_MINUTE, status) * 60 + calendar_->get(UCAL_SECOND, status)) * 1000 +
      calendar_->get(UCAL_MILLISECOND, status);
  return {fromUDate(at - intoHour), calendar_->get(UCAL_DAY_OF_WEEK, status),
          calendar_->get(UCAL_HOUR_OF_DAY, status)};
}

TimePoint ReportCalendar::startOfDay(int year, int month, int day) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::GregorianCalendar utc(*icu::TimeZone::getGMT(), icu::Locale::getRoot(), status);
  // A new calendar holds the current time; without clearing it, the time of day would remain in
  // the result.
  utc.clear();
  // ICU counts months from 0, hence the 1 taken off.
  utc.set(year, month - 1, day);
  const UDate midnightUtc = utc.getTime(status);
  // Local noon of that date lies within the same day in every zone (offsets stay within ±14 hours).
  int32_t raw = 0, dst = 0;
  calendar_->getTimeZone().getOffset(midnightUtc, false, raw, dst, status);
  // For a zone two hours ahead, midnight UTC + 12 - 2 hours is 10:00 UTC, noon local time. Aiming
  // at noon leaves room for a clock change near midnight, and startOfDay() then finds the true
  // start.
  return startOfDay(fromUDate(midnightUtc + 12.0 * 3600 * 1000 - raw - dst));
}

TimePoint ReportCalendar::addDays(TimePoint t, int n) const {
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(toUDate(t), status);
  // Adds calendar days, not spans of 24 hours: 10:00 stays 10:00 across a clock change, though 23
  // or 25 hours may have passed.
  calendar_->add(UCAL_DATE, n, status);
  return added(*calendar_, status);
}

TimePoint ReportCalendar::addMonths(TimePoint t, int n) const {
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(toUDate(t), status);
  // ICU pins the day to the length of the target month: 31 January plus 1 gives the last of
  // February. Single steps can therefore differ from one large step: 1 and 1 again end on 28 or 29
  // March, 2 at once on 31 March.
  calendar_->add(UCAL_MONTH, n, status);
  return added(*calendar_, status);
}

int ReportCalendar::weekday(TimePoint t) const {
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(toUDate(t), status);
  // From 1 for Sunday to 7 for Saturday, so one more than the heatmap's row number.
  return calendar_->get(UCAL_DAY_OF_WEEK, status);
}

int ReportCalendar::hour(TimePoint t) const {
  UErrorCode status = U_ZERO_ERROR;
  calendar_->setTime(toUDate(t), status);
  // The local hour on the 24-hour clock, 0 to 23, which fits the heatmap's columns.
  return calendar_->get(UCAL_HOUR_OF_DAY, status);
}

}  // namespace zunta::usage
