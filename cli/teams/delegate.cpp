/*
 * Registers the subcommands that hand a task to a team member and print the latest lines of a
 * member's terminal. Both open the session service, settle which team is meant, and let the team
 * service find the member within it. Inside a member's pane, ZUNTA_TEAM_ID supplies the team when
 * --team is left out, and ZUNTA_SESSION_ID says which session is asking.
 */
#include <cstdlib>
#include <iostream>

#include "foundation/text.h"
#include "frame.h"
#include "open_service.h"
#include "session/session_service.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/team_records.h"
#include "teams/team_commands.h"
#include "teams/team_service.h"

namespace zunta::cli {
namespace {

struct DelegateOptions {
  std::string member, task;
  std::optional<std::string> team;
};

struct OutputOptions {
  std::string member;
  std::optional<std::string> team;
  int lines = 60;
};

// Copies the value at once, since later changes to the environment may invalidate what getenv
// returned. An unset variable gives nullopt, one set to nothing gives an empty string.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// The team named by --team, else the one of the member's pane this runs in.
std::string resolveTeamId(const std::optional<std::string>& team, const session::SessionService& service) {
  // An empty --team counts as absent. A given one goes through the store and comes back as a full
  // id, while the value from the pane is returned as it stands, without a lookup.
  if (team && !team->empty()) return service.store().findTeam(*team).id;
  if (auto fromPane = environment("ZUNTA_TEAM_ID"); fromPane && !fromPane->empty()) return *fromPane;
  throw UsageError("Informe --team <id> ou rode de dentro de uma sessão de equipe");
}

std::string stateOf(const store::Session& member) {
  return foundation::displayLine(teams::memberLabel(member)) + " · " +
         std::string(store::label(member.status));
}

void delegate(const DelegateOptions& o) {
  auto service = openSessionService();
  teams::TeamService teams(*service);
  const std::string teamId = resolveTeamId(o.team, *service);
  const store::Session member = teams.delegate(o.member, teamId, o.task, environment("ZUNTA_SESSION_ID"));
  std::cout << member.shortId() << "  " << stateOf(member) << "\n";
}

void output(const OutputOptions& o) {
  auto service = openSessionService();
  teams::TeamService teams(*service);
  const std::string teamId = resolveTeamId(o.team, *service);
  const store::Session member = teams.findMember(o.member, teamId);
  // The read is recorded before the screen is captured, so the record does not depend on the
  // capture succeeding. Outside a session there is no reader to name and the step is skipped.
  if (auto reader = environment("ZUNTA_SESSION_ID"); reader && !reader->empty())
    teams.recordOutputRead(*reader, member.id, teamId);
  std::cout << "[" << stateOf(member) << "]\n";
  // The pane's lines as they stand, with nothing in them that a terminal would act on or reorder.
  const std::string screen =
      foundation::displayText(teams.readOutput(member, o.lines).screen.value_or("(sessão parada)"));
  // Ends the output with a newline without doubling one the screen already has.
  std::cout << screen << (screen.ends_with('\n') ? "" : "\n");
}

}  // namespace

void addTeamDelegate(Command& team) {
  Command cmd = team.subcommand("delegate", "Delega uma tarefa para um membro da equipe.");
  auto o = std::make_shared<DelegateOptions>();
  cmd.option("member", o->member, "ID, prefixo ou papel do membro.").required();
  cmd.option("task", o->task, "Instrução da tarefa.").required();
  cmd.option("--team", o->team, "Equipe (usa ZUNTA_TEAM_ID se omitido).");
  cmd.run([o] { delegate(*o); });
}

void addTeamOutput(Command& team) {
  Command cmd = team.subcommand("output", "Captura as últimas linhas do terminal de um membro.");
  auto o = std::make_shared<OutputOptions>();
  cmd.option("member", o->member).required();
  cmd.option("--team", o->team);
  cmd.option("-l,--lines", o->lines);
  cmd.run([o] { output(*o); });
}

}  // namespace zunta::cli
