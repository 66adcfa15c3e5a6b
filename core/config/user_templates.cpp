/*
 * Fetches each starter text by file name from the files embedded in the program.
 */
#include "config/user_templates.h"

#include "embedded_files.h"

namespace zunta::config::UserTemplates {
namespace {
// A name that is not embedded gives an empty text rather than an error, so these names must match
// the embedded ones exactly.
std::string_view text(std::string_view name) {
  return catalogs::embeddedFile(name).value_or(std::string_view{});
}
}  // namespace

std::string_view agents() {
  return text("user-agents.toml");
}
std::string_view providers() {
  return text("user-providers.toml");
}
std::string_view themes() {
  return text("user-themes.toml");
}
std::string_view mcp() {
  return text("user-mcp.toml");
}
std::string_view teams() {
  return text("user-teams.toml");
}
std::string_view handoff() {
  return text("user-handoff.md");
}
std::string_view handoffDefault() {
  return text("handoff-default.md");
}

}  // namespace zunta::config::UserTemplates
