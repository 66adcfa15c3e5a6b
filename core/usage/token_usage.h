#pragma once
// The token counters of one or more assistant replies.
#include <cstdint>

namespace zunta::usage {

struct TokenUsage {
  int64_t input = 0;         // plain input tokens of the request
  int64_t output = 0;        // output tokens of the reply
  int64_t cacheWrite5m = 0;  // prompt-cache writes with a 5-minute lifetime
  int64_t cacheWrite1h = 0;  // prompt-cache writes with a 1-hour lifetime
  int64_t cacheRead = 0;     // prompt-cache reads

  int64_t cacheWrite() const { return cacheWrite5m + cacheWrite1h; }
  // The size of the prompt the model saw; output is not part of it.
  int64_t contextTokens() const { return input + cacheWrite5m + cacheWrite1h + cacheRead; }

  TokenUsage& operator+=(const TokenUsage& other);
  TokenUsage& operator-=(const TokenUsage& other);
  friend TokenUsage operator+(TokenUsage a, const TokenUsage& b) { return a += b; }
  friend TokenUsage operator-(TokenUsage a, const TokenUsage& b) { return a -= b; }
  bool operator==(const TokenUsage&) const = default;
};

}  // namespace zunta::usage
