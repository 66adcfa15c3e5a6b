/*
 * Writes time points as UTC text and reads such text back. Formatting splits a time into calendar
 * fields and prints them; parsing moves a Reader over the text from left to right, builds a
 * ReadTime and only then checks it against the supported dates. Keeping that check apart lets
 * isIso8601Form accept a well-formed date outside the range, which parseIso8601 turns down. Text
 * that does not parse, or that goes on after the date, gives nullopt.
 */
#include "foundation/time_text.h"

#include <cstdio>

namespace zunta::foundation {
namespace {
using namespace std::chrono;

struct Fields {
  int year, month, day, hour, minute, second;
  int millisecond;
};

Fields fieldsOf(TimePoint time) {
  // Rounding down rather than towards zero keeps times before 1970 right: -1 ms falls on
  // 1969-12-31 at 23:59:59.999 instead of on day 0 with a negative clock.
  const auto ms = floor<milliseconds>(time);
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss clock{ms - day};
  return {int(date.year()),
          int(unsigned(date.month())),
          int(unsigned(date.day())),
          int(clock.hours().count()),
          int(clock.minutes().count()),
          int(clock.seconds().count()),
          int(clock.subseconds().count())};
}

// A small reader over the text: fixed-width numbers and single characters.
struct Reader {
  std::string_view text;
  std::size_t at = 0;

  bool done() const { return at == text.size(); }
  // A failed read leaves `at` where it was, though `value` may have changed.
  bool digits(int width, int& value) {
    if (at + width > text.size()) return false;
    value = 0;
    for (int i = 0; i < width; ++i) {
      char c = text[at + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    at += width;
    return true;
  }
  bool accept(char c) {
    if (at < text.size() && text[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  bool acceptAny(std::string_view set) {
    if (at < text.size() && set.find(text[at]) != std::string_view::npos) {
      ++at;
      return true;
    }
    return false;
  }
  // "." and one or more digits, as nanoseconds (digits past the ninth are dropped).
  bool fraction(nanoseconds& value) {
    value = nanoseconds(0);
    // No separator means a fraction of zero and succeeds; a separator with no digit after it fails
    // at the end.
    if (!accept('.') && !accept(',')) return true;
    long long scale = 100000000, total = 0;
    std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // ".25" adds 2 * 100000000 and 5 * 10000000, so 250000000 ns. After nine digits `scale` is
      // 0, so later digits are consumed but add nothing.
      total += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    value = nanoseconds(total);
    return at > start;
  }
};

// A date as read, before its range is checked: whole seconds since 1970 (any year of four digits
// fits) and the fraction.
struct ReadTime {
  sys_seconds whole;
  nanoseconds fraction;
};

// The time point of a date read, when it lies within the supported dates.
std::optional<TimePoint> supported(const ReadTime& read) {
  // The range comes first because year 9999 would overflow a 64-bit count of nanoseconds. The end
  // itself is excluded.
  if (read.whole < kEarliestDate || read.whole >= kEndOfDates) return std::nullopt;
  return time_point_cast<TimePoint::duration>(read.whole) + read.fraction;
}

// "yyyy-MM-dd?HH:mm:ss" with `separators` allowed between date and time.
std::optional<ReadTime> readDateTime(Reader& in, std::string_view separators) {
  int y, mo, d, h, mi, s;
  if (!in.digits(4, y) || !in.accept('-') || !in.digits(2, mo) || !in.accept('-') || !in.digits(2, d)) {
    return std::nullopt;
  }
  if (!in.acceptAny(separators)) return std::nullopt;
  if (!in.digits(2, h) || !in.accept(':') || !in.digits(2, mi) || !in.accept(':') || !in.digits(2, s)) {
    return std::nullopt;
  }
  const year_month_day date{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  // ok() refuses dates such as 2023-02-29. Second 60 is let through for leap seconds and runs into
  // the next minute: 23:59:60 becomes 00:00:00 of the following day.
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  nanoseconds fraction;
  if (!in.fraction(fraction)) return std::nullopt;
  return ReadTime{sys_days{date} + hours{h} + minutes{mi} + seconds{s}, fraction};
}

std::optional<ReadTime> readIso8601(std::string_view text) {
  Reader in{text};
  auto read = readDateTime(in, "Tt");
  if (!read) return std::nullopt;
  if (in.acceptAny("Zz")) return in.done() ? read : std::nullopt;
  const bool ahead = in.accept('+');
  // Without "Z" a signed offset is mandatory, so a time with no zone is refused.
  if (!ahead && !in.accept('-')) return std::nullopt;
  int h = 0, m = 0;
  if (!in.digits(2, h)) return std::nullopt;
  // Both colon and minutes may be left out: "+03:00", "+0300" and "+03" read alike.
  in.accept(':');
  if (!in.done() && !in.digits(2, m)) return std::nullopt;
  if (!in.done() || h > 23 || m > 59) return std::nullopt;
  const auto offset = hours{h} + minutes{m};
  // A zone ahead of UTC shows a later clock, so its offset is taken off: 12:00+03:00 is 09:00Z.
  read->whole += ahead ? -offset : offset;
  return read;
}

}  // namespace

// Anything finer than a millisecond is dropped, so reading the text back can give a slightly
// earlier time.
std::string databaseTime(TimePoint time) {
  const Fields f = fieldsOf(time);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour,
                f.minute, f.second, f.millisecond);
  return buffer;
}

std::optional<TimePoint> supportedTime(duration<double> since) {
  // compared as doubles first: a count far outside would overflow any integral duration
  const double first = double(kEarliestDate.time_since_epoch() / seconds(1));
  const double end = double(kEndOfDates.time_since_epoch() / seconds(1));
  // The negated test also refuses NaN, for which both comparisons are false.
  if (!(since.count() >= first && since.count() < end)) return std::nullopt;
  return TimePoint(round<TimePoint::duration>(since));
}

std::optional<TimePoint> parseDatabaseTime(std::string_view text) {
  Reader in{text};
  auto read = readDateTime(in, " T");
  // A zone suffix counts as leftover text here, so "Z" at the end is refused.
  if (!read || !in.done()) return std::nullopt;
  return supported(*read);
}

std::string iso8601(TimePoint time, bool fractionalSeconds) {
  const Fields f = fieldsOf(time);
  char buffer[40];
  if (fractionalSeconds) {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month, f.day,
                  f.hour, f.minute, f.second, f.millisecond);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02dZ", f.year, f.month, f.day, f.hour,
                  f.minute, f.second);
  }
  return buffer;
}

std::optional<TimePoint> parseIso8601(std::string_view text) {
  auto read = readIso8601(text);
  if (!read) return std::nullopt;
  return supported(*read);
}

bool isIso8601Form(std::string_view text) {
  return readIso8601(text).has_value();
}

}  // namespace zunta::foundation
