#include "foundation/regex.h"
#include "usage/price_table.h"

namespace zunta::usage {

namespace {
// Steps of the match engine (on the order of milliseconds each): a pattern from the network
// that runs longer counts as no match.
constexpr int kMatchTimeLimit = 50;
}  // namespace

std::optional<RemotePattern> RemotePattern::compile(std::string source) {
  auto regex = foundation::Regex::compile(source, {.caseInsensitive = true, .timeLimit = kMatchTimeLimit});
  if (!regex) return std::nullopt;
  return RemotePattern(std::move(*regex));
}

}  // namespace zunta::usage
