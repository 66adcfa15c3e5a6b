#pragma once
// Dates as text: the database form "yyyy-MM-dd HH:mm:ss.SSS" in UTC (text order is time order)
// and ISO-8601 for JSON and logs. Independent of the machine's time zone and locale.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zunta::foundation {

using TimePoint = std::chrono::system_clock::time_point;

// "2024-03-05 14:07:09.042" (UTC, milliseconds truncated).
std::string databaseTime(TimePoint time);
// Reads the database form; also accepts it without the fraction or with "T" for the blank.
std::optional<TimePoint> parseDatabaseTime(std::string_view text);

// "2024-03-05T14:07:09Z", or "2024-03-05T14:07:09.042Z" with fractional seconds.
std::string iso8601(TimePoint time, bool fractionalSeconds = false);
// Reads ISO-8601 with or without fractional seconds (any number of digits), with "Z" or a
// "+hh:mm" / "-hh:mm" / "+hhmm" offset.
std::optional<TimePoint> parseIso8601(std::string_view text);

}  // namespace zunta::foundation
