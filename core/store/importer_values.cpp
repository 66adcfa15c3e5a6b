// The value conversions of backup rows: what each kind of key accepts, and what anything else becomes.
#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>

#include "foundation/text.h"
#include "foundation/text_limits.h"
#include "foundation/time_text.h"
#include "store/importer.h"
#include "store/importer_rows.h"

namespace zunta::store {

namespace {

using nlohmann::json;

// Above this a number of seconds is taken to be milliseconds.
constexpr double kMillisecondsThreshold = 1e12;
// No one reply or cost entry bills more than this, in dollars.
constexpr double kLargestBill = 1e6;

std::optional<std::string> counted(ImportWork& work, const std::optional<std::string>& text,
                                   std::optional<std::string> kept) {
  // Sizes are enough to tell a cut, since the kept text is a shortened form of the original.
  if (text && kept && kept->size() != text->size()) ++work.report.textsCut;
  return kept;
}

// Accepts only doubles with no fraction: 3.0 gives 3, 3.5 gives nothing.
std::optional<int64_t> integral(double value) {
  if (!std::isfinite(value) || value != std::trunc(value)) return std::nullopt;
  // The bound sits just inside the int64 range (about 9.22e18), because casting a double outside
  // that range is undefined.
  if (value < -9.2e18 || value > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(value);
}

// An optional "+" or "-", then decimal digits only.
std::optional<int64_t> signedDigits(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  // from_chars takes no sign for an unsigned type, so a second one, as in "+-5", is refused.
  // Checking the end pointer refuses trailing characters, as in "12a".
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
  // The negative side reaches one further than the positive. For -9223372036854775808 the unsigned
  // subtraction wraps to the bit pattern of the smallest int64, with no signed overflow.
  if (negative) return value <= kMax + 1 ? std::optional<int64_t>(int64_t(0 - value)) : std::nullopt;
  return value <= kMax ? std::optional<int64_t>(int64_t(value)) : std::nullopt;
}

// A date of the backup, or whether a value that is one lies outside the dates a record holds.
struct DateReading {
  std::optional<TimePoint> point;
  bool outOfRange = false;
};

// Tells three cases apart: a usable date, a date that no record can hold, and a value that isn't a
// date at all, which leaves both members unset and so isn't counted.
DateReading readDate(const json& value) {
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    if (auto point = foundation::parseIso8601(text)) return {point};
    // Text in the form of a date that still failed to parse is reported as out of range; other
    // text is simply no date.
    return {std::nullopt, foundation::isIso8601Form(text)};
  }
  if (!value.is_number()) return {};
  double seconds = value.get<double>();
  // 1700000000 is read as seconds, while 1700000000000 is above the threshold and read as
  // milliseconds. Negative numbers are never above it, so they are read as seconds.
  if (seconds > kMillisecondsThreshold) {
    // integral milliseconds stay exact
    if (value.is_number_integer() && seconds < 9e18) {
      const std::chrono::milliseconds since(value.get<int64_t>());
      if (!foundation::supportedTime(since)) return {std::nullopt, true};
      return {TimePoint(since)};
    }
    seconds /= 1000;
  }
  if (auto point = foundation::supportedTime(std::chrono::duration<double>(seconds))) return {point};
  return {std::nullopt, true};
}

// A number of the backup past what a whole number of a record holds.
bool pastWholeNumbers(const json& value) {
  // Signed integers reach the last line and give false, as they fit by type. Fractions are dropped
  // first, so 2.5 isn't past the range but 1e308 is.
  if (value.is_number_unsigned())
    return value.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max());
  return value.is_number_float() && !integral(std::trunc(value.get<double>()));
}

std::optional<int64_t> inRange(const json& value) {
  if (value.is_number_unsigned()) {
    auto number = value.get<uint64_t>();
    // Checked as unsigned, because a direct conversion to int64 would turn a larger number
    // negative.
    if (number > uint64_t(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return int64_t(number);
  }
  return value.get<int64_t>();
}

}  // namespace

const json& field(const json& row, const char* key) {
  // Static, so the reference returned for a missing key stays valid. find also gives end on a
  // value that isn't an object, which lets calls be nested on a missing parent.
  static const json absent;
  auto found = row.find(key);
  return found == row.end() ? absent : *found;
}

std::optional<std::string> boundedName(ImportWork& work, std::optional<std::string> text) {
  // The size is in bytes, which is never below the number of characters, so this shortcut is
  // exact. A longer text may still fit by characters; it then comes back whole and counted leaves
  // the report alone.
  if (!text || text->size() <= foundation::kNameLimit) return text;
  return counted(work, text, foundation::graphemePrefix(*text, foundation::kNameLimit));
}

std::optional<std::string> boundedPrompt(ImportWork& work, std::optional<std::string> text) {
  if (!text || text->size() <= foundation::promptLimit()) return text;
  return counted(work, text, foundation::cutToBytes(*text, foundation::promptLimit()));
}

std::optional<std::string> boundedDetail(ImportWork& work, std::optional<std::string> text) {
  if (!text || text->size() <= foundation::kStoredTextLimit) return text;
  return counted(work, text, foundation::storedText(*text));
}

int64_t tokenCount(ImportWork& work, const json& value) {
  const int64_t count = QuovImporter::count(value);
  // count gives 0 for a number too large as well as for a real zero, so the second test is what
  // gets 1e308 reported. A negative such as -5 fails the first.
  if (count >= 0 && !pastWholeNumbers(value)) return count;
  ++work.report.valuesOutOfRange;
  return 0;
}

std::optional<int64_t> importedWholeNumber(ImportWork& work, const json& value) {
  if (pastWholeNumbers(value)) ++work.report.valuesOutOfRange;
  // A fraction such as 2.5 also gives nothing here, but isn't reported as out of range.
  return QuovImporter::wholeNumber(value);
}

std::optional<TimePoint> importedDate(ImportWork& work, const json& value) {
  DateReading reading = readDate(value);
  if (reading.outOfRange) ++work.report.valuesOutOfRange;
  return reading.point;
}

double costInDollars(ImportWork& work, const json& value) {
  const double usd = QuovImporter::cost(value);
  if (usd >= 0 && usd <= kLargestBill) return usd;
  ++work.report.valuesOutOfRange;
  return 0;
}

std::optional<TimePoint> QuovImporter::date(const json& value) {
  return readDate(value).point;
}

int64_t QuovImporter::count(const json& value) {
  if (value.is_number_integer()) return inRange(value).value_or(0);  // unsigned ones too
  // Fractions are cut, so 2.9 counts as 2, whereas wholeNumber refuses it.
  if (value.is_number_float()) return integral(std::trunc(value.get<double>())).value_or(0);
  if (value.is_string()) return signedDigits(value.get_ref<const std::string&>()).value_or(0);
  return 0;
}

double QuovImporter::cost(const json& value) {
  // Digits written as text are read through count, so "12" costs 12.0.
  if (!value.is_number()) return static_cast<double>(count(value));
  double number = value.get<double>();
  return std::isfinite(number) ? number : 0;
}

std::optional<int64_t> QuovImporter::wholeNumber(const json& value) {
  if (value.is_number_integer()) return inRange(value);
  if (value.is_number_float()) return integral(value.get<double>());
  return std::nullopt;
}

std::optional<std::string> QuovImporter::text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  return std::nullopt;
}

std::optional<std::string> QuovImporter::nonEmpty(const json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& string = value.get_ref<const std::string&>();
  if (foundation::trimBlanks(string).empty()) return std::nullopt;
  // The original text is returned, surrounding blanks included; trimming only decides emptiness.
  return string;
}

// Gives an id one spelling whatever its JSON type: "7", 7 and 7.0 all become "7". Stored keys are
// built from this, so a change would make known rows look new.
std::string QuovImporter::anyText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer() || value.is_number_unsigned()) return value.dump();
  if (value.is_number_float()) {
    if (auto whole = integral(value.get<double>())) return std::to_string(*whole);
  }
  return value.dump();
}

std::string QuovImporter::sessionName(const json& row, const std::string& worktree) {
  for (const char* key : {"name", "goal", "last_user_message", "branch"}) {
    auto candidate = nonEmpty(field(row, key));
    if (!candidate) continue;
    std::string_view rest = *candidate, first;
    // Skips leading empty lines: "\n\nFix login\nmore" yields "Fix login". Both views point into
    // candidate, so the result is taken before it goes out of scope.
    while (first.empty() && !rest.empty()) {
      auto end = rest.find('\n');
      first = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (first.empty()) first = *candidate;
    return foundation::graphemePrefix(first, 60);
  }
  if (!worktree.empty()) return std::filesystem::path(worktree).filename().string();
  return "sessão do Quov";
}

}  // namespace zunta::store
