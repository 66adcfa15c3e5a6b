#pragma once
// Dates as text: the database form "yyyy-MM-dd HH:mm:ss.SSS" in UTC (text order is time order)
// and ISO-8601 for JSON and logs. Independent of the machine's time zone and locale.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zunta::foundation {

using TimePoint = std::chrono::system_clock::time_point;

// The dates read from text: 1678-01-01 00:00 up to the end of 2261 (UTC). A TimePoint counts
// nanoseconds and holds about 1677-09-21 to 2262-04-11; the margin lets a time zone's offset or a
// month of calendar arithmetic never carry a date read past that. The parsers refuse a date outside,
// so none wraps around to another.
inline constexpr std::chrono::sys_days kEarliestDate{std::chrono::year{1678} / 1 / 1};
inline constexpr std::chrono::sys_days kEndOfDates{std::chrono::year{2262} / 1 / 1};
// The instant `since` after 1970-01-01 00:00 UTC; nothing when it lies outside the dates above.
std::optional<TimePoint> supportedTime(std::chrono::duration<double> since);

// "2024-03-05 14:07:09.042" (UTC, milliseconds truncated).
std::string databaseTime(TimePoint time);
// Reads the database form; also accepts it without the fraction or with "T" for the blank. A date
// outside the supported dates is refused.
std::optional<TimePoint> parseDatabaseTime(std::string_view text);

// "2024-03-05T14:07:09Z", or "2024-03-05T14:07:09.042Z" with fractional seconds.
std::string iso8601(TimePoint time, bool fractionalSeconds = false);
// Reads ISO-8601 with or without fractional seconds (any number of digits), with "Z" or a
// "+hh:mm" / "-hh:mm" / "+hhmm" offset. A date outside the supported dates is refused.
std::optional<TimePoint> parseIso8601(std::string_view text);
// Whether the text is ISO-8601 as parseIso8601 reads it, whatever its year (0000 to 9999): with
// parseIso8601 refusing it, a date outside the supported dates.
bool isIso8601Form(std::string_view text);

}  // namespace zunta::foundation
