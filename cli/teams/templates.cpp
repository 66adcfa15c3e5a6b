/*
 * Prints the team templates from the loaded configuration as a table, one row per template with
 * its role names joined by commas. No session service is opened.
 */
#include "shared.h"
#include "teams/team_commands.h"

namespace zunta::cli {
namespace {

void run() {
  const config::ZuntaConfig config = loadConfig();
  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "PAPÉIS", "DESCRIÇÃO"}};
  for (const config::TeamTemplate& team : config.sortedTeams()) {
    std::string roles;
    for (const auto& role : team.roles) roles += (roles.empty() ? "" : ", ") + role.name;
    // The star marks a template whose id is in userTeamIds.
    rows.push_back({team.id + (config.userTeamIds.contains(team.id) ? " *" : ""), team.name, roles,
                    team.description.value_or("-")});
  }
  printTable(rows);
}

}  // namespace

void addTeamTemplates(Command& team) {
  team.subcommand("templates", "Lista os templates de equipe disponíveis.").run(run);
}

}  // namespace zunta::cli
