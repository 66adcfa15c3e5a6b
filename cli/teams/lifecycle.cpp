/*
 * Registers the subcommands that start, stop and delete a team. The three share one path: open the
 * service, find the team from the user's reference, run the operation on its full id and print a
 * confirmation. They differ in the operation passed to that path and in the word printed.
 */
#include <iostream>

#include "foundation/text.h"
#include "open_service.h"
#include "session/session_service.h"
#include "store/team_records.h"
#include "teams/team_commands.h"
#include "teams/team_service.h"

namespace zunta::cli {
namespace {

struct RemoveOptions {
  std::string team;
  bool keepWorktrees = false;
  bool deleteBranches = false;
  bool force = false;
};

// The team found, the operation on its full id, then "<participle>: <short id> <name>".
template <class Operation>
void onTeam(const std::string& reference, const std::string& participle, Operation operation) {
  auto service = openSessionService();
  // Copied out before the operation runs, because the confirmation needs the short id and name
  // even after the team has been deleted.
  const store::TeamRecord team = service->store().findTeam(reference);
  teams::TeamService teams(*service);
  // An exception from the operation leaves this function before the confirmation is printed.
  operation(teams, team.id);
  std::cout << participle << ": " << team.shortId() << " " << foundation::displayLine(team.name) << "\n";
}

}  // namespace

void addTeamStart(Command& team) {
  Command cmd = team.subcommand("start", "Inicia os nós prontos da equipe.");
  auto reference = std::make_shared<std::string>();
  cmd.option("team", *reference).required();
  cmd.run([reference] {
    onTeam(*reference, "iniciada",
           [](teams::TeamService& teams, const std::string& id) { teams.startTeam(id); });
  });
}

void addTeamStop(Command& team) {
  Command cmd = team.subcommand("stop", "Para todas as sessões ativas da equipe.");
  auto reference = std::make_shared<std::string>();
  cmd.option("team", *reference).required();
  cmd.run([reference] {
    onTeam(*reference, "parada",
           [](teams::TeamService& teams, const std::string& id) { teams.stopTeam(id); });
  });
}

void addTeamRemove(Command& team) {
  Command cmd = team.subcommand("rm", "Apaga a equipe, sessões e worktrees.");
  auto o = std::make_shared<RemoveOptions>();
  cmd.option("team", o->team).required();
  cmd.flag("--keep-worktrees", o->keepWorktrees);
  cmd.flag("--delete-branches", o->deleteBranches);
  cmd.flag("--force", o->force);
  cmd.run([o] {
    onTeam(o->team, "apagada", [&](teams::TeamService& teams, const std::string& id) {
      // The keep flag is negated on its way in: with no flags the arguments are true, false,
      // false, and --keep-worktrees turns the first to false.
      teams.deleteTeam(id, !o->keepWorktrees, o->deleteBranches, o->force);
    });
  });
}

}  // namespace zunta::cli
