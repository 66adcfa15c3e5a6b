// The tools that act on one member: a task handed to it, its terminal read, its stop.
#include "config/agent_definition.h"
#include "foundation/zunta_error.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "teams/team_mcp_tools.h"
#include "teams/team_tool_arguments.h"

namespace zunta::teams {
namespace {

using foundation::ZuntaError;
using nlohmann::json;
using store::Session;

// Turns a missing "member" into a refusal, so the callers always have a reference to pass to
// findMember.
std::string requiredMember(const json& arguments) {
  std::optional<std::string> member = textArgument(arguments, "member");
  if (!member) throw ZuntaError::invalid("Campo obrigatório: member");
  return *member;
}

}  // namespace

// Hands a task over in a fixed order: both fields present, the text checked, the member found, its
// agent checked, then the delivery. A throw at any of the first steps leaves the terminal
// untouched.
json TeamMcpTools::delegate(const json& arguments) {
  const std::optional<std::string> reference = textArgument(arguments, "member");
  const std::optional<std::string> task = textArgument(arguments, "task");
  if (!reference || !task) throw ZuntaError::invalid("Campos obrigatórios: member e task");
  refuseCommandText(*task);
  // The full record is needed here because the agent check reads it. A reference that fits nobody,
  // or several members equally, throws out of findMember.
  const Session member = teams_.findMember(*reference, teamId_);
  if (config::isPlainTerminal(member.agent))
    throw ZuntaError::invalid("O membro " + memberLabel(member) +
                              " usa o agente shell, um terminal simples: a tarefa seria executada como "
                              "comando. Delegue a um membro com agente de IA.");

  // By its id: the member just checked is the one the task goes to.
  const Session delivered = teams_.delegate(member.id, teamId_, *task, sessionId_);
  // The label and the other reply fields come from the record the delivery returned, not from the
  // one looked up before it.
  const std::string role = memberLabel(delivered);
  return {{"id", delivered.id},
          {"shortId", delivered.shortId()},
          {"role", role},
          {"status", store::rawValue(delivered.status)},
          {"delivered", true},
          {"hint", "Tarefa enviada ao terminal de " + role +
                       ". Use team_read_output após alguns segundos para conferir o andamento."}};
}

json TeamMcpTools::readOutput(const json& arguments) {
  const std::string reference = requiredMember(arguments);
  const Session member = teams_.findMember(reference, teamId_);
  const int lines = boundedCount(arguments, "lines", defaultLines, fewestLines, mostLines);
  // Recorded after the lookup, so an unknown reference leaves no record, and before the capture,
  // so a read that then fails has still been recorded.
  teams_.recordOutputRead(sessionId_, member.id, teamId_);
  const TeamService::MemberOutput output = teams_.readOutput(member, lines);
  // The status fields come from the record found before the capture, so they can be slightly older
  // than the output beside them.
  return {{"id", member.id},
          {"shortId", member.shortId()},
          {"role", memberLabel(member)},
          {"status", store::rawValue(member.status)},
          {"statusDetail", member.statusDetail.value_or("")},
          {"changedFiles", output.changedFiles},
          {"output", output.screen.value_or("(sessão sem terminal ativo no momento)")}};
}

json TeamMcpTools::stopMember(const json& arguments) {
  const Session member = teams_.findMember(requiredMember(arguments), teamId_);
  // Compares resolved ids, not the reference: the caller may name itself by role id, label or id
  // prefix, and all of these end in the same member.id.
  if (member.id == sessionId_) throw ZuntaError::invalid("O orquestrador não pode parar a si mesmo.");
  const Session stopped = teams_.stopMember(member.id, teamId_);
  return {{"id", stopped.id}, {"shortId", stopped.shortId()}, {"status", store::rawValue(stopped.status)}};
}

}  // namespace zunta::teams
