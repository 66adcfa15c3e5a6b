#include <fmt/format.h>
#include <unistd.h>

#include "commands.h"
#include "config/zunta_config.h"
#include "shared.h"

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
  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "TIPO", "CORES"}};
  for (const auto& theme : config.sortedThemes()) {
    std::string colours;
    if (terminal) {
      colours = swatch(theme.background) + swatch(theme.foreground);
      for (int i = 1; i <= 6; ++i) colours += swatch(theme.ansi[i]);
    } else {
      colours = theme.background.description() + " " + theme.foreground.description();
    }
    rows.push_back({theme.id + (config.userThemeIds.contains(theme.id) ? " *" : ""), theme.name,
                    theme.appearance == config::ThemeDefinition::Appearance::dark ? "escuro" : "claro",
                    colours});
  }
  printTable(rows);
}

}  // namespace

void addThemes(Command& root) {
  root.subcommand("themes", "Lista os temas (o app escolhe em Ajustes > Aparência).").run(runThemes);
}

}  // namespace zunta::cli
