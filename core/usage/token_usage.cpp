/*
 * Adds and subtracts token counts field by field, keeping the two cache-write lifetimes apart; a
 * difference is not held at zero and can turn negative.
 */
#include "usage/token_usage.h"

namespace zunta::usage {

TokenUsage& TokenUsage::operator+=(const TokenUsage& other) {
  input += other.input;
  output += other.output;
  cacheWrite5m += other.cacheWrite5m;
  cacheWrite1h += other.cacheWrite1h;
  cacheRead += other.cacheRead;
  return *this;
}

TokenUsage& TokenUsage::operator-=(const TokenUsage& other) {
  input -= other.input;
  output -= other.output;
  cacheWrite5m -= other.cacheWrite5m;
  cacheWrite1h -= other.cacheWrite1h;
  cacheRead -= other.cacheRead;
  return *this;
}

}  // namespace zunta::usage
