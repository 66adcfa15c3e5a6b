// The transcript's line times: RFC 3339 date-times with a required fraction of a second.
#include <charconv>

#include "usage/claude_transcript.h"

namespace zunta::usage {
namespace {

// Reads exactly `count` decimal digits from `at`, so a sign, a space or a short text gives false.
// The length test comes before any indexing; on false, `value` may hold a partial number.
bool digits(std::string_view text, size_t at, size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<std::chrono::system_clock::time_point> ClaudeTranscript::parseTime(std::string_view text) {
  using namespace std::chrono;
  int year, month, day, hour, minute, second;
  // The order matters: the first call needs only four characters, then the size test makes the
  // fixed indices up to 19 valid.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) ||
      text[7] != '-' || !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') ||
      !digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' ||
      !digits(text, 17, 2, second) || text[19] != '.')
    return std::nullopt;
  size_t at = 20;
  nanoseconds fraction{0};
  // The first fraction digit is worth 100,000,000 ns, so ".25" adds 200,000,000 and then
  // 50,000,000. After nine digits the scale is 0 and further digits are accepted but add nothing.
  int64_t scale = 100'000'000;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    fraction += nanoseconds((text[at] - '0') * scale);
    scale /= 10;
    ++at;
  }
  // At least one fraction digit is required, and something must follow it, since the zone is not
  // optional.
  if (at == 20 || at >= text.size()) return std::nullopt;
  minutes zone{0};
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    int zoneHours, zoneMinutes;
    if (!digits(text, at + 1, 2, zoneHours) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !digits(text, at + 4, 2, zoneMinutes) || zoneHours > 23 || zoneMinutes > 59)
      return std::nullopt;
    zone = hours(zoneHours) + minutes(zoneMinutes);
    if (text[at] == '-') zone = -zone;
    // Steps over the sign, two hour digits, the colon and two minute digits.
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != text.size()) return std::nullopt;
  const year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
  // ok() knows month lengths and leap years, so 30 February is refused here. A leap second written
  // as 60 is refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const auto local = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) + fraction;
  // The zone is how far local time runs ahead of UTC, so it is subtracted: 12:00 at +02:00 becomes
  // 10:00 UTC.
  return time_point_cast<system_clock::duration>(local - zone);
}

}  // namespace zunta::usage
