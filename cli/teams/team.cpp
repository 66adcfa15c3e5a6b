/*
 * Creates the team group on the root command and passes it to twelve registration functions, one
 * for each subcommand.
 */
#include "commands.h"
#include "teams/team_commands.h"

namespace zunta::cli {

void addTeam(Command& root) {
  Command team = root.group("team", "Gerencia equipes multi-agente e conexões entre sessões.");
  addTeamNew(team);
  addTeamList(team);
  addTeamShow(team);
  addTeamTemplates(team);
  addTeamAdd(team);
  addTeamConnect(team);
  addTeamDisconnect(team);
  addTeamDelegate(team);
  addTeamOutput(team);
  addTeamStart(team);
  addTeamStop(team);
  addTeamRemove(team);
}

}  // namespace zunta::cli
