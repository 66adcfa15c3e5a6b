/*
 * Takes a D-Bus address apart into entries, keeping their order and leaving it to callers to judge
 * them. Semicolons part the entries, the first colon ends the transport, commas part the pairs and
 * the first equals sign ends a key. Values are decoded only after the splitting, so an escaped
 * separator stays inside its value.
 */
#include "foundation/platform_linux_bus_address.h"

#include <cctype>
#include <cstddef>
#include <cstdlib>

namespace zunta::foundation::platform {
namespace {

// A value of an address, %XX escapes decoded.
std::string unescaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // "a%2cb" becomes "a,b"; an escape that is cut short or not hexadecimal is copied as it
    // stands.
    if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    pieces.push_back(text.substr(start, at - start));
  // The rest after the last separator counts even when empty, so "a;" gives "a" and "".
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

std::optional<std::string> BusAddressEntry::value(const std::string& key) const {
  // With a repeated key the first one wins.
  for (const auto& [name, text] : values)
    if (name == key) return text;
  return std::nullopt;
}

std::vector<BusAddressEntry> busAddressEntries(const std::string& address) {
  std::vector<BusAddressEntry> entries;
  for (const auto& text : split(address, ';')) {
    BusAddressEntry entry;
    const auto colon = text.find(':');
    if (colon != std::string::npos) {
      entry.transport = text.substr(0, colon);
      for (const auto& pair : split(text.substr(colon + 1), ',')) {
        const auto equals = pair.find('=');
        if (equals != std::string::npos)
          entry.values.emplace_back(pair.substr(0, equals), unescaped(pair.substr(equals + 1)));
      }
    }
    // An entry without a colon is kept too, with no transport and no values.
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace zunta::foundation::platform
