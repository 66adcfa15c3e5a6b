/*
 * Registers the two subcommands that add and remove a link between team members. Connecting checks
 * the kind, opens the session service, finds the team and then both members inside it, and hands
 * full ids to the team service. Disconnecting takes a link id or the beginning of one and resolves
 * it against the links of all teams before removing it. The option values sit in shared pointers
 * captured by the run callbacks, so they outlive the registering functions.
 */
#include <iostream>

#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "frame.h"
#include "open_service.h"
#include "session/session_service.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/team_commands.h"
#include "teams/team_service.h"

namespace zunta::cli {
namespace {

struct ConnectOptions {
  std::string team, from, to;
  std::string kind = "delegate";
};

void connect(const ConnectOptions& o) {
  // Before anything is loaded or opened.
  const std::optional<store::TeamEdgeKind> kind = store::teamEdgeKindFromRaw(o.kind);
  if (!kind) throw UsageError("Tipo inválido: use delegate, sequence ou handoff");
  auto service = openSessionService();
  teams::TeamService teams(*service);
  // The team is found first because its full id scopes both member lookups.
  const store::TeamRecord team = service->store().findTeam(o.team);
  const store::Session from = teams.findMember(o.from, team.id);
  const store::Session to = teams.findMember(o.to, team.id);
  const store::TeamEdgeRecord edge = teams.connect(team.id, from.id, to.id, *kind, std::nullopt, true);
  std::cout << store::shortId(edge.id) << "  " << foundation::displayLine(teams::memberLabel(from)) << " --["
            << store::rawValue(*kind) << "]--> " << foundation::displayLine(teams::memberLabel(to)) << "\n";
}

std::string lowerAscii(std::string text) {
  // Changes the 26 ASCII capitals alone, so bytes of multi-byte characters pass untouched and the
  // locale plays no part: "3FA" becomes "3fa".
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The edge with exactly this id, else the one whose id begins with it; several are named, not guessed:
// a wrong edge could take a dependency with it.
store::TeamEdgeRecord findEdge(const std::vector<store::TeamEdgeRecord>& edges,
                               const std::string& reference) {
  // A full match is tried first, as typed, so an id that is also the beginning of another one can
  // still be reached.
  for (const store::TeamEdgeRecord& edge : edges) {
    if (edge.id == reference) return edge;
  }
  const std::string prefix = lowerAscii(reference);
  // Pointers into edges avoid copying records. They stay valid because edges is not changed here,
  // and the result is copied on return.
  std::vector<const store::TeamEdgeRecord*> matches;
  for (const store::TeamEdgeRecord& edge : edges) {
    if (edge.id.starts_with(prefix)) matches.push_back(&edge);
  }
  if (matches.empty()) throw foundation::ZuntaError::notFound("ligação " + reference);
  if (matches.size() > 1) {
    std::string ids;
    for (const auto* edge : matches) ids += (ids.empty() ? "" : ", ") + edge->id;
    throw foundation::ZuntaError::invalid("\"" + reference + "\" corresponde a mais de uma ligação (" + ids +
                                          "); use mais caracteres do ID");
  }
  return *matches.front();
}

void disconnect(const std::string& reference) {
  // An empty reference is a prefix of every id, so with a single link stored it would select that
  // link.
  if (reference.empty()) throw UsageError("Informe o ID da ligação");
  auto service = openSessionService();
  const store::TeamEdgeRecord edge = findEdge(service->store().allTeamEdges(), reference);
  teams::TeamService(*service).disconnect(edge.id);
  std::cout << "removida: " << store::shortId(edge.id) << "\n";
}

}  // namespace

void addTeamConnect(Command& team) {
  Command cmd = team.subcommand("connect", "Liga dois nós da equipe no Canvas.");
  auto o = std::make_shared<ConnectOptions>();
  cmd.option("team", o->team).required();
  cmd.option("from", o->from).required();
  cmd.option("to", o->to).required();
  cmd.option("-k,--kind", o->kind, "delegate | sequence | handoff");
  cmd.run([o] { connect(*o); });
}

void addTeamDisconnect(Command& team) {
  Command cmd = team.subcommand("disconnect", "Remove uma ligação do Canvas.");
  auto edge = std::make_shared<std::string>();
  cmd.option("edge-id", *edge).required();
  cmd.run([edge] { disconnect(*edge); });
}

}  // namespace zunta::cli
