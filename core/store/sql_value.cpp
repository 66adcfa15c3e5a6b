#include "store/sql_value.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <cmath>

#include "foundation/time_text.h"

namespace zunta::store {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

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

// The N decimal digits at `text`, or -1 where one is none.
template <int N>
int fixedDigits(const char* text) {
  int value = 0;
  for (int i = 0; i < N; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return -1;
    value = value * 10 + static_cast<int>(digit);
  }
  return value;
}

// The form the store writes, "yyyy-MM-dd HH:mm:ss.SSS", read at its fixed places: a listing reads
// thousands. Anything else, or a field out of range, is left to the general reading.
std::optional<TimePoint> writtenForm(std::string_view text) {
  if (text.size() != 23 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.')
    return std::nullopt;
  const char* t = text.data();
  const int year = fixedDigits<4>(t), month = fixedDigits<2>(t + 5), day = fixedDigits<2>(t + 8),
            hour = fixedDigits<2>(t + 11), minute = fixedDigits<2>(t + 14), second = fixedDigits<2>(t + 17),
            millisecond = fixedDigits<3>(t + 20);
  if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 60 || millisecond < 0)
    return std::nullopt;
  const int64_t seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return TimePoint(std::chrono::seconds(seconds)) + std::chrono::milliseconds(millisecond);
}

}  // namespace

SqlValue::SqlValue(TimePoint value) : storage_(databaseDateText(value)) {}

std::string databaseDateText(TimePoint value) {
  return foundation::databaseTime(value);
}

std::optional<TimePoint> parseDatabaseDate(std::string_view text) {
  if (auto point = writtenForm(text)) return point;
  Cursor c{text};
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!c.digits(4, year) || !c.take('-') || !c.digits(2, month) || !c.take('-') || !c.digits(2, day)) {
    return std::nullopt;
  }
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  std::chrono::nanoseconds fraction{0};
  int64_t offsetSeconds = 0;
  if (!c.done()) {
    if (!c.take(' ') && !c.take('T')) return std::nullopt;
    if (!c.digits(2, hour) || !c.take(':') || !c.digits(2, minute)) return std::nullopt;
    if (c.take(':')) {
      if (!c.digits(2, second)) return std::nullopt;
      if (c.take('.')) {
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
    c.take(' ');
    if (c.take('Z')) {
    } else if (!c.done() && (c.text[c.at] == '+' || c.text[c.at] == '-')) {
      int sign = c.text[c.at] == '-' ? -1 : 1;
      ++c.at;
      int zh, zm;
      if (!c.digits(2, zh) || !c.take(':') || !c.digits(2, zm)) return std::nullopt;
      offsetSeconds = sign * (zh * 3600 + zm * 60);
    }
    if (!c.done()) return std::nullopt;
  }
  int64_t seconds =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  auto point = TimePoint(std::chrono::seconds(seconds));
  return point + std::chrono::duration_cast<TimePoint::duration>(fraction);
}

TimePoint dateFromSeconds(double seconds) {
  double whole = std::floor(seconds);
  auto micros = std::llround((seconds - whole) * 1e6);
  return TimePoint(std::chrono::seconds(static_cast<int64_t>(whole))) + std::chrono::microseconds(micros);
}

const SqlValue& Row::at(std::string_view column) const {
  for (size_t i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == column) return values_[i];
  }
  throw DatabaseError(fmt::format("no column named \"{}\" in the result", column), SQLITE_RANGE);
}

std::optional<int64_t> Row::integer(std::string_view column) const {
  const auto& storage = at(column).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto value = std::get_if<int64_t>(&storage)) return *value;
  if (auto value = std::get_if<double>(&storage); value && std::trunc(*value) == *value) {
    return static_cast<int64_t>(*value);
  }
  throw DatabaseError(fmt::format("column \"{}\" does not hold an integer", column), SQLITE_MISMATCH);
}

std::optional<double> Row::real(std::string_view column) const {
  const auto& storage = at(column).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto value = std::get_if<double>(&storage)) return *value;
  if (auto value = std::get_if<int64_t>(&storage)) return static_cast<double>(*value);
  throw DatabaseError(fmt::format("column \"{}\" does not hold a number", column), SQLITE_MISMATCH);
}

std::optional<std::string> Row::text(std::string_view column) const {
  const auto& storage = at(column).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto value = std::get_if<std::string>(&storage)) return *value;
  if (auto value = std::get_if<int64_t>(&storage)) return std::to_string(*value);
  return fmt::format("{}", std::get<double>(storage));
}

std::optional<TimePoint> Row::date(std::string_view column) const {
  const auto& storage = at(column).storage();
  if (std::holds_alternative<std::monostate>(storage)) return std::nullopt;
  if (auto value = std::get_if<std::string>(&storage)) {
    if (auto point = parseDatabaseDate(*value)) return point;
    throw DatabaseError(fmt::format("column \"{}\" does not hold a date: {}", column, *value),
                        SQLITE_MISMATCH);
  }
  if (auto seconds = std::get_if<int64_t>(&storage)) return TimePoint(std::chrono::seconds(*seconds));
  return dateFromSeconds(std::get<double>(storage));
}

}  // namespace zunta::store
