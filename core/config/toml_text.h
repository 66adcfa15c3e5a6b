#pragma once
// Writing TOML by hand: the configuration writers and the agents' TOML overrides share these.
#include <string>
#include <string_view>

namespace zunta::config {

// A TOML basic string, quoted: backslash, quote and every control character escaped.
std::string tomlString(std::string_view text);

// True when `key` may stand bare (A-Z a-z 0-9 _ -).
bool isBareKey(std::string_view key);

// The key bare when it can be, else quoted.
std::string tomlKey(std::string_view key);

}  // namespace zunta::config
