#pragma once
// Writes a team template as a `[teams.<id>]` section of a teams file, replacing that template's
// section in place of adding a second one.
#include <filesystem>
#include <string>
#include <string_view>

#include "config/team_template.h"

namespace zunta::config::TeamTemplateTOML {

// The section text, ending with a line feed; reads back as the same template (whole coordinates,
// an empty description as absent).
std::string render(const TeamTemplate& team);

// Replaces the template's section in the file, or appends it after one blank line, and writes the whole
// file atomically; creates the folder. Throws std::system_error (the file is then unchanged) and
// std::runtime_error for an existing file that is not UTF-8 text.
void upsert(const TeamTemplate& team, const std::filesystem::path& file);

// The text without the template's section (header, sub-tables and edges, with their comments).
std::string removingSection(const std::string& id, std::string_view text);

}  // namespace zunta::config::TeamTemplateTOML
