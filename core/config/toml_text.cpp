/*
 * Escapes text and keys so that TOML put together by hand parses back to the same values.
 */
#include "config/toml_text.h"

#include <fmt/format.h>

#include <algorithm>

namespace zunta::config {

std::string tomlString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative and pass the control test
    // below; unsigned, they are copied unchanged.
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{:04X}", c);
        else
          out += ch;
    }
  }
  return out + "\"";
}

bool isBareKey(std::string_view key) {
  // An empty key has to be quoted, and all_of() alone would accept it.
  return !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

std::string tomlKey(std::string_view key) {
  return isBareKey(key) ? std::string(key) : tomlString(key);
}

}  // namespace zunta::config
