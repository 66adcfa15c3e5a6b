/*
 * Prints one team in detail: its heading and goal, a table of members, and the links between them.
 * The team is found first and its full id is used to read the sessions and edges, which then go to
 * the JSON writer or to the text layout. The same member list fills the table and turns the
 * session ids in the links into labels.
 */
#include <iostream>

#include "foundation/text.h"
#include "json_output.h"
#include "open_service.h"
#include "session/session_service.h"
#include "shared.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/team_records.h"
#include "store/zunta_store.h"
#include "teams/team_commands.h"
#include "teams/team_requests.h"

namespace zunta::cli {
namespace {

struct ShowTeamOptions {
  std::string team;
  bool json = false;
};

// The member's label among the team's sessions; an id that is none of them, in full.
std::string labelOf(const std::string& id, const std::vector<store::Session>& members) {
  // A plain scan for each end of a link. An id that is not found falls through to the return
  // below, so the link is still printed.
  for (const store::Session& member : members) {
    if (member.id == id) return foundation::displayLine(teams::memberLabel(member));
  }
  return foundation::displayLine(id);
}

void run(const ShowTeamOptions& o) {
  auto service = openSessionService();
  const store::TeamRecord team = service->store().findTeam(o.team);
  const std::vector<store::Session> members = service->store().sessionsInTeam(team.id);
  const std::vector<store::TeamEdgeRecord> edges = service->store().edgesInTeam(team.id);
  if (o.json) {
    std::cout << teamJson(team, members, edges) << "\n";
    return;
  }
  std::cout << team.shortId() << "  " << foundation::displayLine(team.name) << "\n";
  // A goal stored as an empty string is treated like a missing one, so no bare "objetivo:" line
  // appears.
  if (team.goal && !team.goal->empty())
    std::cout << "objetivo: " << foundation::displayLine(*team.goal) << "\n";
  std::cout << "\nmembros:\n";
  std::vector<std::vector<std::string>> rows{
      {"ID", "PAPEL", "ESTADO", "AGENTE/PROVIDER", "MODELO", "WORKTREE"}};
  for (const store::Session& s : members) {
    std::string agent = s.agent;
    if (s.provider) agent += "·" + *s.provider;
    // The order matters: a shared worktree is reported as such even if the session also has a
    // branch. Otherwise the branch is shown, and the path when there is none.
    const std::string worktree = s.worktreeSourceId ? "compartilhado" : s.branch ? *s.branch : s.worktreePath;
    rows.push_back({s.shortId(),
                    (s.isOrchestrator ? "★ " : "") + foundation::displayLine(teams::memberLabel(s)),
                    std::string(store::label(s.status)), agent, s.model.value_or("-"), worktree});
  }
  printTable(rows);
  // Without links the heading is left out too.
  if (edges.empty()) return;
  std::cout << "\nligações:\n";
  for (const store::TeamEdgeRecord& edge : edges) {
    std::cout << "  " << store::shortId(edge.id) << "  " << labelOf(edge.fromSessionId, members) << " --["
              << store::rawValue(edge.kind) << "]--> " << labelOf(edge.toSessionId, members) << "\n";
  }
}

}  // namespace

void addTeamShow(Command& team) {
  Command cmd = team.subcommand("show", "Mostra os membros e ligações de uma equipe.");
  auto o = std::make_shared<ShowTeamOptions>();
  cmd.option("team", o->team, "ID, prefixo ou nome da equipe.").required();
  cmd.flag("--json", o->json);
  cmd.run([o] { run(*o); });
}

}  // namespace zunta::cli
