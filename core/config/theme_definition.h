#pragma once
// A colour theme: terminal colours, the interface accent and whether it is light or dark.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::config {

struct RGB {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  bool operator==(const RGB&) const = default;

  // "#RRGGBB" or "RRGGBB", either case, surrounding spaces and tabs allowed; anything else is none.
  static std::optional<RGB> fromHex(std::string_view text);
  std::string description() const;  // "#RRGGBB", upper case
  std::array<double, 3> unit() const;
};

struct ThemeDefinition {
  enum class Appearance { light, dark };

  std::string id;
  std::string name;
  Appearance appearance = Appearance::dark;
  RGB accent;
  RGB background;
  RGB foreground;
  RGB cursor;
  RGB selection;
  std::array<RGB, 16> ansi{};  // black, red, green, yellow, blue, magenta, cyan, white, then the bright ones

  bool operator==(const ThemeDefinition&) const = default;

  // The companion application's logo image for the theme.
  std::string_view logoResource() const;
};

std::string_view toString(ThemeDefinition::Appearance appearance);
std::optional<ThemeDefinition::Appearance> appearanceFrom(std::string_view text);

struct ThemeEntry {
  std::optional<std::string> name;
  std::optional<ThemeDefinition::Appearance> appearance;
  std::optional<std::string> accent;
  std::optional<std::string> background;
  std::optional<std::string> foreground;
  std::optional<std::string> cursor;
  std::optional<std::string> selection;
  std::optional<std::vector<std::string>> ansi;
  std::optional<bool> enabled;
  std::optional<std::string> base;

  bool operator==(const ThemeEntry&) const = default;

  // Each field of `other` when given, else this entry's (`base` and `enabled` included).
  ThemeEntry merged(const ThemeEntry& other) const;
  // Throws ConfigError.
  ThemeDefinition resolved(const std::string& id) const;
};

}  // namespace zunta::config
