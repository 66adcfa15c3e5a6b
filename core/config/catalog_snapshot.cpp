#include "config/catalog_snapshot.h"

namespace zunta::config {

std::uint64_t catalogFingerprint(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash ^ (static_cast<std::uint64_t>(text.size()) << 1);
}

}  // namespace zunta::config
