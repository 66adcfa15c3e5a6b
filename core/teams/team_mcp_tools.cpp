// The caller check and the tools that read and grow the team: its members and edges, a new member.
#include "teams/team_mcp_tools.h"

#include "config/agent_definition.h"
#include "foundation/zunta_error.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/team_records.h"
#include "teams/team_tool_arguments.h"

namespace zunta::teams {
namespace {

using foundation::ZuntaError;
using nlohmann::json;
using store::Session;

// The listing and the spawn reply share this, so a member without a provider reads "default" in
// both.
std::string providerOf(const Session& member) {
  return member.provider.value_or("default");
}

// Absent optional values become empty text, which keeps the same keys in place for any member.
// sharedWorktree tells whether a source session is recorded, not whose worktree it is; the path is
// in worktree.
json memberObject(const Session& member) {
  return {{"id", member.id},
          {"shortId", member.shortId()},
          {"roleId", member.roleId.value_or("")},
          {"role", memberLabel(member)},
          {"isOrchestrator", member.isOrchestrator},
          {"agent", member.agent},
          {"provider", providerOf(member)},
          {"model", member.model.value_or("")},
          {"status", store::rawValue(member.status)},
          {"statusDetail", member.statusDetail.value_or("")},
          {"worktree", member.worktreePath},
          {"sharedWorktree", member.worktreeSourceId.has_value()},
          {"branch", member.branch.value_or("")},
          {"responsibilities", member.responsibilities.value_or("")}};
}

}  // namespace

// Reads the session from the store on each call, so a caller that lost its role or left the team
// is refused at its next call, with no need to restart the server.
Session TeamMcpTools::authorizedCaller() const {
  std::optional<Session> caller = teams_.store().session(sessionId_);
  // A session without a team is refused here too, since an empty optional never equals a team id.
  // A session that is missing and one in another team get the same message.
  if (!caller || caller->teamId != teamId_)
    throw ZuntaError::invalid("A sessão " + sessionId_ + " não pertence à equipe " + teamId_ + ".");
  if (!caller->isOrchestrator)
    throw ZuntaError::invalid("Só o orquestrador da equipe pode usar estas ferramentas.");
  return *caller;
}

json TeamMcpTools::listMembers() {
  const TeamService::Team team = teams_.listMembers(teamId_);
  json members = json::array();
  for (const Session& member : team.members) members.push_back(memberObject(member));
  // The "from" and "to" of an edge are session ids, so a client joins them to the "id" of the
  // members above.
  json edges = json::array();
  for (const store::TeamEdgeRecord& edge : team.edges) {
    edges.push_back({{"id", edge.id},
                     {"from", edge.fromSessionId},
                     {"to", edge.toSessionId},
                     {"kind", store::rawValue(edge.kind)}});
  }
  return {{"team",
           {{"id", team.team.id},
            {"shortId", team.team.shortId()},
            {"name", team.team.name},
            {"goal", team.team.goal.value_or("")}}},
          {"members", std::move(members)},
          {"edges", std::move(edges)}};
}

// Fills a NewMember from the arguments, refuses what can be refused early, then leaves the work to
// addMember. Nothing is written before that call, so a refusal here leaves the team as it was.
json TeamMcpTools::spawnMember(const json& arguments) {
  const std::optional<std::string> role = textArgument(arguments, "role");
  if (!role) throw ZuntaError::invalid("Campo obrigatório: role");
  // Read again because the caller's agent and id are used below. A caller deleted since its check
  // ends as not found.
  const std::optional<Session> caller = teams_.store().session(sessionId_);
  if (!caller) throw ZuntaError::notFound("sessão orquestradora " + sessionId_);

  TeamService::NewMember member;
  member.teamId = teamId_;
  member.roleTitle = *role;
  // Just the agent falls back to the caller's. Provider and model stay unset when not given, so
  // the caller's own choices for them are not passed on.
  member.agent = textArgument(arguments, "agent").value_or(caller->agent);
  member.provider = textArgument(arguments, "provider");
  member.model = textArgument(arguments, "model");
  member.responsibilities = anyTextArgument(arguments, "responsibilities");
  member.prompt = textArgument(arguments, "task");
  if (flagArgument(arguments, "shared_worktree")) {
    member.worktree = config::WorktreePolicy::shared;
    // Naming the caller makes addMember share this orchestrator's worktree; without a reference it
    // would take the first orchestrator in the list.
    member.shareWith = caller->id;
  }
  if (auto dependsOn = textArgument(arguments, "depends_on")) {
    // Resolved now, so a reference that matches nobody stops the spawn before a session exists.
    member.dependsOnSessionId = teams_.findMember(*dependsOn, teamId_).id;
    // The member waits for the one it depends on, whose edge shows it; the orchestrator delegates.
    member.edgeKind = store::TeamEdgeKind::sequence;
  }
  // Together with depends_on this yields two edges: a caller A and an awaited member B give a
  // sequence from B and a delegate from A. When depends_on names the caller itself, one sequence
  // edge from A remains.
  member.connectFromSessionId = caller->id;
  // With a limit of 8, a team of 7 may still gain a member and a team of 8 is refused.
  member.memberLimit = memberLimit;

  if (member.prompt) refuseCommandText(*member.prompt);
  // Tests the agent after the fallback, so one inherited from the caller is checked like one given
  // by name.
  if (config::isPlainTerminal(member.agent))
    throw ZuntaError::invalid(
        "O agente shell é um terminal simples: a tarefa do membro seria executada como comando. "
        "Escolha um agente de IA para o novo membro.");
  // Refused early here when it is plain; checked again in the write that adds the member.
  if (teams_.store().sessionsInTeam(teamId_).size() >= memberLimit)
    throw TeamService::memberLimitReached(memberLimit);

  const Session created = teams_.addMember(member);
  return {{"id", created.id},
          {"shortId", created.shortId()},
          {"role", memberLabel(created)},
          {"agent", created.agent},
          {"provider", providerOf(created)},
          {"model", created.model.value_or("")},
          {"status", store::rawValue(created.status)},
          {"worktree", created.worktreePath},
          {"branch", created.branch.value_or("")}};
}

}  // namespace zunta::teams
