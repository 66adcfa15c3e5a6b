/*
 * Finds each catalog among the embedded files by its file name, through one shared helper, so
 * callers receive a view of the text and have no lookup failure to handle.
 */
#include "config/presets.h"

#include "embedded_files.h"

namespace zunta::config::Presets {
namespace {
std::string_view text(std::string_view name) {
  return catalogs::embeddedFile(name).value_or(std::string_view{});
}
}  // namespace

std::string_view agents() {
  return text("agents.toml");
}
std::string_view providers() {
  return text("providers.toml");
}
std::string_view themes() {
  return text("themes.toml");
}
std::string_view compressors() {
  return text("compressors.toml");
}
std::string_view teams() {
  return text("teams.toml");
}
std::string_view prices() {
  return text("prices.toml");
}

}  // namespace zunta::config::Presets
