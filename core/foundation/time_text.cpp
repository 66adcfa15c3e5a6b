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
    if (!accept('.') && !accept(',')) return true;
    long long scale = 100000000, total = 0;
    std::size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      total += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    value = nanoseconds(total);
    return at > start;
  }
};

// "yyyy-MM-dd?HH:mm:ss" with `separators` allowed between date and time.
std::optional<TimePoint> readDateTime(Reader& in, std::string_view separators) {
  int y, mo, d, h, mi, s;
  if (!in.digits(4, y) || !in.accept('-') || !in.digits(2, mo) || !in.accept('-') || !in.digits(2, d)) {
    return std::nullopt;
  }
  if (!in.acceptAny(separators)) return std::nullopt;
  if (!in.digits(2, h) || !in.accept(':') || !in.digits(2, mi) || !in.accept(':') || !in.digits(2, s)) {
    return std::nullopt;
  }
  const year_month_day date{year{y}, month{unsigned(mo)}, day{unsigned(d)}};
  if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
  nanoseconds fraction;
  if (!in.fraction(fraction)) return std::nullopt;
  const auto point = sys_days{date} + hours{h} + minutes{mi} + seconds{s} + fraction;
  return time_point_cast<TimePoint::duration>(point);
}

}  // namespace

std::string databaseTime(TimePoint time) {
  const Fields f = fieldsOf(time);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%03d", f.year, f.month, f.day, f.hour,
                f.minute, f.second, f.millisecond);
  return buffer;
}

std::optional<TimePoint> parseDatabaseTime(std::string_view text) {
  Reader in{text};
  auto point = readDateTime(in, " T");
  if (!point || !in.done()) return std::nullopt;
  return point;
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
  Reader in{text};
  auto point = readDateTime(in, "Tt");
  if (!point) return std::nullopt;
  if (in.acceptAny("Zz")) return in.done() ? point : std::nullopt;
  const bool ahead = in.accept('+');
  if (!ahead && !in.accept('-')) return std::nullopt;
  int h = 0, m = 0;
  if (!in.digits(2, h)) return std::nullopt;
  in.accept(':');
  if (!in.done() && !in.digits(2, m)) return std::nullopt;
  if (!in.done() || h > 23 || m > 59) return std::nullopt;
  const auto offset = std::chrono::hours{h} + std::chrono::minutes{m};
  return ahead ? *point - offset : *point + offset;
}

}  // namespace zunta::foundation
