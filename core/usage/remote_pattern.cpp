#include <mutex>

#include "foundation/regex.h"
#include "usage/price_table.h"

namespace zunta::usage {

namespace {
// Steps of the match engine (on the order of milliseconds each): a pattern from the network
// that runs longer counts as no match.
constexpr int kMatchTimeLimit = 50;
}  // namespace

struct RemotePattern::Compiled {
  std::once_flag once;
  std::optional<foundation::Regex> regex;  // none when the source does not compile
};

RemotePattern::RemotePattern(std::string source)
    : source_(std::move(source)), compiled_(std::make_shared<Compiled>()) {}

std::optional<int32_t> RemotePattern::matchLength(std::string_view text) const {
  std::call_once(compiled_->once, [&] {
    compiled_->regex =
        foundation::Regex::compile(source_, {.caseInsensitive = true, .timeLimit = kMatchTimeLimit});
  });
  if (!compiled_->regex) return std::nullopt;
  return compiled_->regex->firstMatchLength(text);
}

}  // namespace zunta::usage
