#include <fmt/format.h>
#include <unistd.h>

#include "commands.h"
#include "config/zunta_config.h"
#include "shared.h"
#include "table.h"

namespace zunta::cli {
namespace {

// Two blank cells painted in the colour (24-bit background).
std::string swatch(const config::RGB& colour) {
  return fmt::format("\x1b[48;2;{};{};{}m  \x1b[0m", colour.r, colour.g, colour.b);
}

void runThemes() {
  config::ZuntaConfig config = loadConfig();
  // Escape sequences only for a terminal: `zunta themes | cat` stays plain text.
  bool terminal = isatty(STDOUT_FILENO) == 1;
  Table table;
  for (const char* header : {"ID", "NOME", "TIPO", "CORES"}) table.add(header);
  table.endRow();
  for (const auto& theme : config.sortedThemes()) {
    table.addDisplayLine(theme.id + (config.userThemeIds.contains(theme.id) ? " *" : ""));
    table.addDisplayLine(theme.name);
    table.add(theme.appearance == config::ThemeDefinition::Appearance::dark ? "escuro" : "claro");
    if (terminal) {
      // The swatches are the one escape sequence of the table: eight of two blanks each.
      std::string colours = swatch(theme.background) + swatch(theme.foreground);
      for (int i = 1; i <= 6; ++i) colours += swatch(theme.ansi[i]);
      table.add(colours, 16);
    } else {
      table.add(theme.background.description() + " " + theme.foreground.description());
    }
    table.endRow();
  }
  table.print();
}

}  // namespace

void addThemes(Command& root) {
  root.subcommand("themes", "Lista os temas (o app escolhe em Ajustes > Aparência).").run(runThemes);
}

}  // namespace zunta::cli
