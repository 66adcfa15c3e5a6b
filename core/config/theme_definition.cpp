/*
 * Turns theme entries, whose fields are all optional, into complete themes. Entries can be layered
 * with merged() before resolved() checks the required fields, fills in the others and throws
 * ConfigError at the first problem. Colours stay raw text until resolved(), so a malformed colour
 * that a later layer replaces is never reported.
 */
#include "config/theme_definition.h"

#include <fmt/format.h>

#include "foundation/config_error.h"
#include "foundation/text.h"

namespace zunta::config {
namespace {

// Digits give 0 to 15, which leaves -1 free to mark any other character.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one colour field; `fallback` stands in when the field is absent (none: required).
RGB colour(const std::string& section, const std::string& field, const std::optional<std::string>& raw,
           std::optional<RGB> fallback) {
  // The fallback covers only an absent field; a malformed colour throws even where a fallback
  // exists.
  if (!raw) {
    if (fallback) return *fallback;
    throw ConfigError::missingField(section, field);
  }
  if (auto value = RGB::fromHex(*raw)) return *value;
  throw ConfigError::invalidValue(section, field, "cor inválida " + *raw + "; use #RRGGBB");
}

// An absent value leaves the earlier one in place, so a later layer can replace a field but not
// clear it.
template <class T>
void take(std::optional<T>& mine, const std::optional<T>& theirs) {
  if (theirs) mine = theirs;
}

}  // namespace

std::optional<RGB> RGB::fromHex(std::string_view text) {
  std::string trimmed = foundation::trimSpaces(text);
  std::string_view digits = trimmed;
  if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
  // Checked before indexing; it also rejects short forms such as `#FFF`.
  if (digits.size() != 6) return std::nullopt;
  int values[6];
  for (int i = 0; i < 6; ++i) {
    values[i] = hexDigit(digits[i]);
    if (values[i] < 0) return std::nullopt;
  }
  // Each pair of digits makes one byte: `1A` is 1 * 16 + 10 = 26, so `#1A2B3C` gives 26, 43, 60.
  return RGB{static_cast<std::uint8_t>(values[0] * 16 + values[1]),
             static_cast<std::uint8_t>(values[2] * 16 + values[3]),
             static_cast<std::uint8_t>(values[4] * 16 + values[5])};
}

std::string RGB::description() const {
  return fmt::format("#{:02X}{:02X}{:02X}", r, g, b);
}

// Maps 0 to 0.0 and 255 to 1.0; the floating-point divisor avoids integer division.
std::array<double, 3> RGB::unit() const {
  return {r / 255.0, g / 255.0, b / 255.0};
}

std::string_view ThemeDefinition::logoResource() const {
  return appearance == Appearance::dark ? "zunta-completo-branco" : "zunta-completo-preto";
}

std::string_view toString(ThemeDefinition::Appearance appearance) {
  return appearance == ThemeDefinition::Appearance::dark ? "dark" : "light";
}

// Accepts exactly the words toString() gives; the match is case-sensitive, so `Dark` gives none.
std::optional<ThemeDefinition::Appearance> appearanceFrom(std::string_view text) {
  if (text == "light") return ThemeDefinition::Appearance::light;
  if (text == "dark") return ThemeDefinition::Appearance::dark;
  return std::nullopt;
}

ThemeEntry ThemeEntry::merged(const ThemeEntry& other) const {
  ThemeEntry result = *this;
  take(result.name, other.name);
  take(result.appearance, other.appearance);
  take(result.accent, other.accent);
  take(result.background, other.background);
  take(result.foreground, other.foreground);
  take(result.cursor, other.cursor);
  take(result.selection, other.selection);
  // The palette is replaced as a whole list, not colour by colour.
  take(result.ansi, other.ansi);
  take(result.enabled, other.enabled);
  take(result.base, other.base);
  return result;
}

// Does not look at `enabled` or `base`, so acting on them is up to the caller.
ThemeDefinition ThemeEntry::resolved(const std::string& id) const {
  const std::string section = "themes." + id;
  if (!appearance) throw ConfigError::missingField(section, "appearance");
  ThemeDefinition theme;
  theme.background = colour(section, "background", background, std::nullopt);
  // Must be set before accent, cursor and selection, which fall back to it.
  theme.foreground = colour(section, "foreground", foreground, std::nullopt);
  // Guarantees that the loop below finds an item for each of its 16 indexes; an absent list gets
  // the same error as one of the wrong length.
  if (!ansi || ansi->size() != 16) throw ConfigError::invalidValue(section, "ansi", "precisa de 16 cores");
  theme.id = id;
  theme.name = name.value_or(id);
  theme.appearance = *appearance;
  theme.accent = colour(section, "accent", accent, theme.foreground);
  theme.cursor = colour(section, "cursor", cursor, theme.foreground);
  theme.selection = colour(section, "selection", selection, theme.foreground);
  // The index goes into the field name, so an error points at the exact item, such as `ansi[3]`.
  for (std::size_t i = 0; i < 16; ++i)
    theme.ansi[i] = colour(section, "ansi[" + std::to_string(i) + "]", (*ansi)[i], std::nullopt);
  return theme;
}

}  // namespace zunta::config
