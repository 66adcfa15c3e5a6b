#include "config/catalog_snapshot.h"

#include <cstring>

namespace zunta::config {

std::uint64_t catalogFingerprint(std::string_view text) {
  // FNV-1a over eight bytes at a time, each word's bits spread before the next: every load runs it
  // over every catalog text.
  std::uint64_t hash = 14695981039346656037ULL;
  auto mix = [&](std::uint64_t word) {
    hash ^= word;
    hash *= 1099511628211ULL;
    hash ^= hash >> 29;
  };
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    mix(word);
  }
  for (; at < text.size(); ++at) mix(static_cast<unsigned char>(text[at]));
  return hash ^ (static_cast<std::uint64_t>(text.size()) << 1);
}

}  // namespace zunta::config
