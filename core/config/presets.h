#pragma once
// The catalog texts compiled into the program, exactly as written in catalogs/. A catalog that is not
// embedded reads as the empty text.
#include <string_view>

namespace zunta::config::Presets {

std::string_view agents();       // catalogs/agents.toml
std::string_view providers();    // catalogs/providers.toml
std::string_view themes();       // catalogs/themes.toml
std::string_view compressors();  // catalogs/compressors.toml
std::string_view teams();        // catalogs/teams.toml
std::string_view prices();       // catalogs/prices.toml (read by usage accounting only)

}  // namespace zunta::config::Presets
