/*
 * Lists the teams as a table or as JSON, optionally narrowed to one project. The project reference
 * is resolved to an id, the store returns the matching teams, and the table adds the project name
 * and a member count to them.
 */
#include <iostream>
#include <map>

#include "foundation/text.h"
#include "json_output.h"
#include "open_service.h"
#include "session/project_resolver.h"
#include "session/session_service.h"
#include "shared.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store/zunta_store.h"
#include "teams/team_commands.h"

namespace zunta::cli {
namespace {

struct ListTeamsOptions {
  std::optional<std::string> project;
  bool json = false;
};

void run(const ListTeamsOptions& o) {
  auto service = openSessionService();
  // Stays empty without --project, which asks the store for teams of any project.
  std::optional<std::string> projectId;
  if (o.project) projectId = service->projects().findProject(*o.project).id;
  const std::vector<store::TeamRecord> teams = service->store().teams(projectId);
  // Handled before the empty check, so a script that asked for JSON gets JSON for an empty list
  // too, not the hint.
  if (o.json) {
    std::cout << teamsJson(teams) << "\n";
    return;
  }
  if (teams.empty()) {
    std::cout << "Nenhuma equipe. Crie com: zunta team new -t feature-completa -g \"objetivo\"\n";
    return;
  }
  // Loaded once and looked up by id for the rows below; a team whose project is not in the map
  // shows "?".
  std::map<std::string, std::string> projectNames;
  for (const store::Project& p : service->store().projects()) projectNames[p.id] = p.name;
  std::vector<std::vector<std::string>> rows{{"ID", "PROJETO", "NÓS", "NOME", "OBJETIVO"}};
  for (const store::TeamRecord& team : teams) {
    std::size_t members = 0;
    // Caught per team, so one failed count does not cost the user the rest of the list.
    try {
      members = service->store().sessionsInTeam(team.id).size();
    } catch (const std::exception&) {
      // a count that cannot be read shows 0
    }
    auto project = projectNames.find(team.projectId);
    rows.push_back({team.shortId(),
                    project != projectNames.end() ? foundation::displayLine(project->second) : "?",
                    std::to_string(members), foundation::displayLine(team.name),
                    team.goal ? foundation::displayLine(foundation::graphemePrefix(*team.goal, 50)) : "-"});
  }
  printTable(rows);
}

}  // namespace

void addTeamList(Command& team) {
  // Created before the subcommand, since the default action captures it and the options below bind
  // to the same object.
  auto o = std::make_shared<ListTeamsOptions>();
  // `zunta team` alone lists the teams too.
  Command cmd = team.defaultSubcommand("ls", "Lista as equipes.", [o] { run(*o); });
  cmd.option("--project", o->project, "Filtra por projeto.");
  cmd.flag("--json", o->json, "Saída em JSON.");
}

}  // namespace zunta::cli
