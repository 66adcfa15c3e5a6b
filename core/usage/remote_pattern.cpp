#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <mutex>

#include "usage/price_table.h"

namespace zunta::usage {

namespace {
// Steps of the match engine (on the order of milliseconds each): a pattern from the network
// that runs longer counts as no match.
constexpr int32_t kMatchTimeLimit = 50;
}  // namespace

struct RemotePattern::Compiled {
  std::once_flag once;
  std::unique_ptr<icu::RegexPattern> pattern;  // null when the source does not compile
};

RemotePattern::RemotePattern(std::string source)
    : source_(std::move(source)), compiled_(std::make_shared<Compiled>()) {}

namespace {
const icu::RegexPattern* compiledPattern(const std::string& source, auto& compiled) {
  std::call_once(compiled.once, [&] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(source.data(), static_cast<int32_t>(source.size())));
    std::unique_ptr<icu::RegexPattern> pattern(
        icu::RegexPattern::compile(text, UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_SUCCESS(status)) compiled.pattern = std::move(pattern);
  });
  return compiled.pattern.get();
}
}  // namespace

std::optional<int32_t> RemotePattern::matchLength(std::string_view text) const {
  const icu::RegexPattern* pattern = compiledPattern(source_, *compiled_);
  if (!pattern) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const auto input =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
  if (U_FAILURE(status)) return std::nullopt;
  matcher->setTimeLimit(kMatchTimeLimit, status);
  if (!matcher->find(0, status) || U_FAILURE(status)) return std::nullopt;
  const int32_t start = matcher->start(status), end = matcher->end(status);
  if (U_FAILURE(status)) return std::nullopt;
  return end - start;
}

}  // namespace zunta::usage
