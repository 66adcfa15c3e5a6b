/*
 * Shows where the configuration files are, creates commented starters, prints embedded presets and
 * validates the user's files. The four subcommands share no state: path, init and check each ask
 * for the standard paths anew, while presets needs none. Failures leave as exceptions, UsageError
 * for an unknown preset name and ExitStatus when check finds issues, so these functions return
 * normally only on success.
 */
#include <filesystem>
#include <iostream>
#include <memory>

#include "commands.h"
#include "config/presets.h"
#include "config/user_templates.h"
#include "config/zunta_config.h"
#include "foundation/atomic_file.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "frame.h"
#include "shared.h"

namespace zunta::cli {
namespace {

namespace fs = std::filesystem;
using foundation::ZuntaPaths;

void runPath() {
  ZuntaPaths paths = standardPaths();
  using foundation::displayLine;
  std::cout << "agentes:   " << displayLine(paths.agentsFile().string()) << "\n"
            << "providers: " << displayLine(paths.providersFile().string()) << "\n"
            << "temas:     " << displayLine(paths.themesFile().string()) << "\n"
            << "equipes:   " << displayLine(paths.teamsFile().string()) << "\n"
            << "estado:    " << displayLine(paths.stateDir.string()) << "\n";
}

// Writes a complete file at `target` unless something is already there: the text goes to a temporary file
// first and is then linked in, which fails instead of replacing whatever appeared meanwhile. False: kept.
bool createWhole(const fs::path& target, std::string_view text) {
  std::error_code error;
  // The link itself is examined, not what it points to, so a dangling link counts as present. A
  // path that cannot be examined has another type than not_found and is left alone too.
  if (fs::symlink_status(target, error).type() != fs::file_type::not_found) return false;
  fs::path temporary = target;
  // The temporary sits beside the target because neither a hard link nor a rename can cross file
  // systems.
  temporary += ".zunta-init";
  foundation::writeFileAtomically(temporary, text);
  // Gives the finished file its second name in one step, so a reader never sees a half-written
  // target. If the name was taken since the check, this reports file_exists, which ends below as
  // kept.
  fs::create_hard_link(temporary, target, error);
  if (error == std::errc::operation_not_permitted || error == std::errc::operation_not_supported) {
    // a file system without hard links: the check above is the best there is
    error.clear();
    if (fs::symlink_status(target).type() == fs::file_type::not_found) fs::rename(temporary, target, error);
  }
  // The cleanup has its own error code, since error still holds the outcome of the link or rename
  // tested below.
  std::error_code ignored;
  fs::remove(temporary, ignored);
  if (error == std::errc::file_exists) return false;
  if (error) throw fs::filesystem_error("não foi possível criar", target, error);
  return true;
}

void runInit() {
  ZuntaPaths paths = standardPaths();
  // Must come first: the temporaries are written inside this folder. A folder that already exists
  // is no error.
  fs::create_directories(paths.configDir);
  const std::pair<fs::path, std::string_view> starters[] = {
      {paths.agentsFile(), config::UserTemplates::agents()},
      {paths.providersFile(), config::UserTemplates::providers()},
      {paths.themesFile(), config::UserTemplates::themes()},
      {paths.mcpFile(), config::UserTemplates::mcp()},
      {paths.teamsFile(), config::UserTemplates::teams()},
      {paths.handoffFile(), config::UserTemplates::handoff()},
  };
  // Anything already at a path (a file, a folder, a dangling link) is the user's and stays.
  for (const auto& [file, text] : starters)
    std::cout << (createWhole(file, text) ? "criado: " : "já existe, mantido: ")
              << foundation::displayLine(file.string()) << "\n";
}

void runPresets(const std::string& which) {
  std::string_view text;
  if (which == "agents")
    text = config::Presets::agents();
  else if (which == "providers")
    text = config::Presets::providers();
  else if (which == "themes")
    text = config::Presets::themes();
  else if (which == "teams")
    text = config::Presets::teams();
  else
    throw UsageError("Use agents, providers, themes ou teams");
  std::cout << text << "\n";
}

void runCheck() {
  // Loaded directly: the issues are this command's report, not warnings.
  config::ZuntaConfig config = config::ZuntaConfig::load(standardPaths());
  if (!config.issues.empty()) {
    for (const auto& issue : config.issues)
      std::cout << foundation::displayLine("[" + issue.section + "] " + issue.message) << "\n";
    // The issues are already on standard output, so only the status is left to pass on.
    throw ExitStatus{1};
  }
  std::cout << "ok: " << config.agents.size() << " agentes, " << config.providers.size() << " providers\n";
}

}  // namespace

void addConfig(Command& root) {
  Command group = root.group("config", "Arquivos de configuração.");
  group.subcommand("path", "Mostra onde ficam os arquivos.").run(runPath);
  group
      .subcommand("init",
                  "Cria agents.toml e providers.toml comentados, se ainda não existirem. Nunca sobrescreve.")
      .run(runInit);
  Command presets =
      group.subcommand("presets", "Imprime os presets embutidos (referência para personalizar).");
  // Holds the default: when the positional is omitted the parser leaves the string alone and the
  // action prints the agents preset.
  auto which = std::make_shared<std::string>("agents");
  presets.option("which", *which, "agents, providers, themes ou teams");
  presets.run([which] { runPresets(*which); });
  group.subcommand("check", "Valida os arquivos do usuário.").run(runCheck);
}

}  // namespace zunta::cli
