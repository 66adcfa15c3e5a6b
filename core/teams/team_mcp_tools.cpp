#include "teams/team_mcp_tools.h"

#include "foundation/zunta_error.h"

namespace zunta::teams {
namespace {

using foundation::ZuntaError;
using nlohmann::json;

[[noreturn]] void unavailable() {
  throw ZuntaError::invalid("O serviço de equipes não está disponível.");
}

}  // namespace

store::Session TeamMcpTools::authorizedCaller() const {
  std::optional<store::Session> caller = service_.store().session(sessionId_);
  if (!caller || caller->teamId != teamId_)
    throw ZuntaError::invalid("A sessão " + sessionId_ + " não pertence à equipe " + teamId_ + ".");
  if (!caller->isOrchestrator)
    throw ZuntaError::invalid("Só o orquestrador da equipe pode usar estas ferramentas.");
  return *caller;
}

json TeamMcpTools::listMembers() {
  unavailable();
}
json TeamMcpTools::spawnMember(const json&) {
  unavailable();
}
json TeamMcpTools::delegate(const json&) {
  unavailable();
}
json TeamMcpTools::readOutput(const json&) {
  unavailable();
}
json TeamMcpTools::stopMember(const json&) {
  unavailable();
}

}  // namespace zunta::teams
