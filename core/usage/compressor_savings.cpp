/*
 * Keeps running totals of tokens before and after compression from a growing file with one JSON
 * object per line. Each update reads just the bytes added since the last one, counts the finished
 * lines and moves the offset past them. The totals and the offset belong together: the totals
 * cover exactly the bytes before the offset, so whatever resets one must reset the other.
 */
#include "usage/compressor_savings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

namespace zunta::usage {
namespace {

// A JSON number as a whole number, a fraction cut toward zero.
std::optional<int64_t> wholeNumber(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_unsigned()) return static_cast<int64_t>(value.get<uint64_t>());
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (!std::isfinite(number)) return std::nullopt;
    return static_cast<int64_t>(std::trunc(number));
  }
  return std::nullopt;
}

void count(std::string_view line, const CompressorSavingsReader& reader, CompressorSavings& totals) {
  // With exceptions turned off, malformed text parses to a discarded value, which is not an
  // object, so a broken line is skipped and the rest still count.
  const auto json = nlohmann::json::parse(line, nullptr, false);
  if (!json.is_object()) return;
  auto before = json.find(reader.beforeKey), after = json.find(reader.afterKey);
  if (before == json.end() || after == json.end()) return;
  auto beforeTokens = wholeNumber(*before), afterTokens = wholeNumber(*after);
  // Both numbers must be usable before anything is added, so the three totals always describe the
  // same requests. An after value of 0 counts.
  if (!beforeTokens || !afterTokens || *beforeTokens <= 0) return;
  totals.requests += 1;
  totals.before += *beforeTokens;
  totals.after += *afterTokens;
}

// Everything from `from` to the end of the file; nothing when a read fails.
std::optional<std::string> readRest(int fd, uint64_t from) {
  ::lseek(fd, static_cast<off_t>(from), SEEK_SET);
  std::string data;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // Dropping the partial data leaves the offset where it was, so the next update reads the same
    // range again and no line counts twice.
    if (got < 0) return std::nullopt;
    if (got == 0) return data;
    data.append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

std::optional<CompressorSavingsReader> CompressorSavingsReader::forSession(
    const config::CompressorDefinition& compressor, const std::string& sessionId,
    const foundation::ZuntaPaths& paths) {
  if (!compressor.statsBefore || !compressor.statsAfter) return std::nullopt;
  return CompressorSavingsReader(paths.compressorStatsFile(sessionId), *compressor.statsBefore,
                                 *compressor.statsAfter);
}

CompressorSavings CompressorSavingsReader::update() {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return totals;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  const off_t end = ::lseek(fd, 0, SEEK_END);
  if (end < 0) {
    // a size that can no longer be learned: what was counted may be gone
    if (offset != 0) {
      offset = 0;
      totals = {};
    }
    return totals;
  }
  const auto size = static_cast<uint64_t>(end);
  // Growth is judged by size alone, so a rewrite that leaves the size equal to the offset is not
  // noticed.
  if (size == offset) return totals;
  if (size < offset) {  // truncated or replaced: count it again
    offset = 0;
    totals = {};
    if (size == 0) return totals;
  }
  const uint64_t from = offset;
  const auto data = readRest(fd, from);
  if (!data) return totals;
  const size_t lastNewline = data->rfind('\n');
  if (lastNewline == std::string::npos) return totals;  // an incomplete line waits for its end

  std::string_view complete(data->data(), lastNewline);
  // For "a\nb\nc" read from offset 10, the last newline is at 3 and the view is "a\nb". The loop
  // counts "a" and "b", and the offset becomes 14, where "c" waits for its newline.
  for (size_t start = 0; start <= complete.size();) {
    size_t stop = complete.find('\n', start);
    if (stop == std::string_view::npos) stop = complete.size();
    if (stop > start) count(complete.substr(start, stop - start), *this, totals);
    start = stop + 1;
  }
  offset = from + lastNewline + 1;
  return totals;
}

}  // namespace zunta::usage
