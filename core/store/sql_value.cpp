/*
 * Turns points in time into the database date text and back, and reads a result row's cells by
 * column name as typed optionals. Date text goes first through writtenForm, which accepts only the
 * fixed 23-byte form, then, if refused, through a Cursor that also takes shorter and zoned forms;
 * both end in daysFromCivil. The typed readers of Row look the column up, give nothing for NULL
 * and convert the storage classes that fit.
 */
#include "store/sql_value.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/time_text.h"

namespace zunta::store {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so a leap day comes last and the
  // day of the year needs no leap case.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: -1 gives era -1, which
  // keeps yoe within 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // March is month 0 here; for 1 May, (153 * 2 + 2) / 5 is 61, the days of March and April.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
  // 719468 is 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A reading position in a text. A failed take or digits leaves `at` where it was, so another form
// can be tried from the same place.
struct Cursor {
  std::string_view text;
  size_t at = 0;

  bool done() const { return at >= text.size(); }
  bool take(char c) {
    if (done() || text[at] != c) return false;
    ++at;
    return true;
  }
  // Exactly n digits.
  bool digits(size_t n, int& value) {
    if (at + n > text.size()) return false;
    value = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = text[at + i];
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    at += n;
    return true;
  }
};

// The eight bytes at `at`, and a mask that keeps the bytes `keep` marks, in memory order.
std::uint64_t eightBytes(const char* at) {
  // memcpy reads from any alignment. The masks are loaded the same way, so bytes and mask line up
  // in either byte order.
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Each byte of `word` that `mask` keeps is an ASCII digit: its high half is 3 and adding 6 leaves it
// so. Only a byte of 0xFA or more carries into the next, and such a byte fails the first test.
bool digitsWhere(std::uint64_t word, std::uint64_t mask) {
  constexpr std::uint64_t highs = 0xF0F0F0F0F0F0F0F0ULL, threes = 0x3030303030303030ULL,
                          sixes = 0x0606060606060606ULL;
  // '9' is 0x39 and becomes 0x3F, still high half 3; ':' is 0x3A and becomes 0x40, which the
  // second test refuses.
  return (word & highs & mask) == (threes & mask) && ((word + sixes) & highs & mask) == (threes & mask);
}

// The form the store writes, "yyyy-MM-dd HH:mm:ss.SSS", checked eight bytes at a time and read at
// its fixed places: a listing reads thousands. Anything else, or a field out of range, is left to
// the general reading.
std::optional<TimePoint> writtenForm(std::string_view text) {
  // The length is tested first, so the fixed places below exist and the last load, bytes 15 to 22,
  // ends exactly at the text's end.
  if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.')
    return std::nullopt;
  // Which bytes are digits in "yyyy-MM-", "dd HH:mm" and "m:ss.SSS" (from byte 15).
  static const std::uint64_t masks[3] = {eightBytes("\xFF\xFF\xFF\xFF\0\xFF\xFF\0"),
                                         eightBytes("\xFF\xFF\0\xFF\xFF\0\xFF\xFF"),
                                         eightBytes("\xFF\0\xFF\xFF\0\xFF\xFF\xFF")};
  const char* t = text.data();
  if (!digitsWhere(eightBytes(t), masks[0]) || !digitsWhere(eightBytes(t + 8), masks[1]) ||
      !digitsWhere(eightBytes(t + 15), masks[2]))
    return std::nullopt;
  auto two = [t](int i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
  const int year = two(0) * 100 + two(2), month = two(5), day = two(8), hour = two(11), minute = two(14),
            second = two(17), millisecond = two(20) * 10 + (t[22] - '0');
  // Second 60 passes and rolls over: 23:59:60 becomes midnight of the next day.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
    return std::nullopt;
  const int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return TimePoint(std::chrono::seconds(seconds)) + std::chrono::milliseconds(millisecond);
}

}  // namespace

// A date is held as text, since Storage has no date alternative; Row::date parses it back.
SqlValue::SqlValue(TimePoint value) : storage_(databaseDateText(value)) {}

std::string databaseDateText(TimePoint value) {
  return foundation::databaseTime(value);
}

std::optional<TimePoint> parseDatabaseDate(std::string_view text) {
  if (auto point = writtenForm(text)) return point;
  Cursor c{text};
  // The time fields start at zero, so a date alone means midnight UTC.
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!c.digits(4, year) || !c.take('-') || !c.digits(2, month) || !c.take('-') || !c.digits(2, day)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::chrono::nanoseconds fraction{0};
  int64_t offsetSeconds = 0;
  if (!c.done()) {
    // Once anything follows the date, a separator, hour and minute are required: "2024-05-01 12"
    // is refused.
    if (!c.take(' ') && !c.take('T')) return std::nullopt;
    if (!c.digits(2, hour) || !c.take(':') || !c.digits(2, minute)) return std::nullopt;
    if (c.take(':')) {
      if (!c.digits(2, second)) return std::nullopt;
      if (c.take('.')) {
        // Each digit is worth a tenth of the one before: ".25" gives 250'000'000 ns. After nine
        // digits scale is 0, so further ones are consumed without effect.
        int64_t scale = 100'000'000, nanos = 0;
        size_t start = c.at;
        while (!c.done() && c.text[c.at] >= '0' && c.text[c.at] <= '9') {
          nanos += (c.text[c.at] - '0') * scale;
          scale /= 10;
          ++c.at;
        }
        if (c.at == start) return std::nullopt;
        fraction = std::chrono::nanoseconds(nanos);
      }
    }
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // One space may stand before the zone, as in "12:00 +02:00".
    c.take(' ');
    if (c.take('Z')) {
    } else if (!c.done() && (c.text[c.at] == '+' || c.text[c.at] == '-')) {
      int sign = c.text[c.at] == '-' ? -1 : 1;
      ++c.at;
      int zh, zm;
      if (!c.digits(2, zh) || !c.take(':') || !c.digits(2, zm)) return std::nullopt;
      // The offset is subtracted at the end: 12:00+02:00 gives 7200 seconds, hence 10:00 UTC.
      offsetSeconds = sign * (zh * 3600 + zm * 60);
    }
    // Leftover text refuses the whole date rather than being ignored.
    if (!c.done()) return std::nullopt;
  }
  int64_t seconds =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  auto point = TimePoint(std::chrono::seconds(seconds));
  return point + std::chrono::duration_cast<TimePoint::duration>(fraction);
}

TimePoint dateFromSeconds(double seconds) {
  // floor keeps the remainder from being negative: -1.25 splits into -2 seconds and 750000
  // microseconds.
  double whole = std::floor(seconds);
  auto micros = std::llround((seconds - whole) * 1e6);
  return TimePoint(std::chrono::seconds(static_cast<int64_t>(whole))) + std::chrono::microseconds(micros);
}

const SqlValue& Row::at(std::string_view column) const {
  // With duplicate column names the first one wins.
  for (size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == column) return values_[i];
  }
  throw DatabaseError(fmt::format("no column named \"{}\" in the result", column), SQLITE_RANGE);
}

std::optional<int64_t> Row::integer(std::string_view column) const {
  const auto& storage = at(column).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto value = std::get_if<int64_t>(&storage)) return *value;
  // A whole double such as 3.0 reads as 3; 3.5 throws, and so does text, even "3".
  if (auto value = std::get_if<double>(&storage); value && std::trunc(*value) == *value) {
    return static_cast<int64_t>(*value);
  }
  throw DatabaseError(fmt::format("column \"{}\" does not hold an integer", column), SQLITE_MISMATCH);
}

std::optional<double> Row::real(std::string_view column) const {
  const auto& storage = at(column).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto value = std::get_if<double>(&storage)) return *value;
  // An integer beyond 2^53 may be rounded here.
  if (auto value = std::get_if<int64_t>(&storage)) return static_cast<double>(*value);
  throw DatabaseError(fmt::format("column \"{}\" does not hold a number", column), SQLITE_MISMATCH);
}

std::optional<std::string> Row::text(std::string_view column) const {
  const auto& storage = at(column).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto value = std::get_if<std::string>(&storage)) return *value;
  if (auto value = std::get_if<int64_t>(&storage)) return std::to_string(*value);
  // The other three alternatives are handled above, so only a double is left; numbers are rendered
  // rather than refused.
  return fmt::format("{}", std::get<double>(storage));
}

std::optional<TimePoint> Row::date(std::string_view column) const {
  const auto& storage = at(column).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto value = std::get_if<std::string>(&storage)) {
    if (auto point = parseDatabaseDate(*value)) return point;
    // Unreadable text throws instead of giving nothing, so it can't be mistaken for NULL.
    throw DatabaseError(fmt::format("column \"{}\" does not hold a date: {}", column, *value),
                        SQLITE_MISMATCH);
  }
  // Numbers are taken as seconds since 1970-01-01 UTC.
  if (auto seconds = std::get_if<int64_t>(&storage)) return TimePoint(std::chrono::seconds(*seconds));
  return dateFromSeconds(std::get<double>(storage));
}

}  // namespace zunta::store
