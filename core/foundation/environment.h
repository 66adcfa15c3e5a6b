#pragma once
// The environment of a process as a plain map, so callers can build a child's environment
// without touching the program's own.
#include <map>
#include <optional>
#include <string>

namespace zunta::foundation {

using Environment = std::map<std::string, std::string>;

// The process environment as it is now.
Environment processEnvironment();

// The value of `name` in `environment` when present and not empty.
std::optional<std::string> nonEmpty(const Environment& environment, const std::string& name);

}  // namespace zunta::foundation
