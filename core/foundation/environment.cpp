/*
 * Copies the process's environment block into a map and looks values up in such maps, treating an
 * empty value as absent.
 */
#include "foundation/environment.h"

#include <cstring>

extern char** environ;

namespace zunta::foundation {

Environment processEnvironment() {
  Environment environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* text = *entry;
    const char* equals = std::strchr(text, '=');
    if (equals == nullptr || equals == text) continue;
    // Cut at the first "=", so "A=b=c" gives A the value "b=c"; emplace keeps the first of
    // duplicate names.
    environment.emplace(std::string(text, equals), std::string(equals + 1));
  }
  return environment;
}

std::optional<std::string> nonEmpty(const Environment& environment, const std::string& name) {
  auto found = environment.find(name);
  if (found == environment.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

}  // namespace zunta::foundation
