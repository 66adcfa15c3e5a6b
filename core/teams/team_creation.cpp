// A whole team in one call: the checks, the row, one member per role, the edges, the documents and the
// start of the members that start on their own.
#include <map>
#include <set>

#include "foundation/config_error.h"
#include "foundation/new_id.h"
#include "foundation/text.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_error.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_support.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/team_service.h"

namespace zunta::teams {
namespace {

using foundation::ZuntaError;
using store::Session;

// Every role before anything is written: role ids, agents, providers and compressors.
void checkRoles(const config::ZuntaConfig& config, const std::vector<RoleSpec>& roles) {
  if (roles.empty()) throw ZuntaError::invalid("A equipe precisa de pelo menos um papel");
  std::set<std::string> ids;
  for (const RoleSpec& role : roles) {
    if (!ids.insert(role.roleId).second)
      throw ZuntaError::invalid("O papel " + role.roleId + " aparece mais de uma vez na equipe");
  }
  for (const RoleSpec& role : roles) {
    if (!config.agents.count(role.agent)) throw config::ConfigError::unknownAgent(role.agent);
    refusePlainTerminalRole(role.agent, role.name);
    if (role.provider) {
      auto provider = config.providers.find(*role.provider);
      if (provider == config.providers.end()) throw config::ConfigError::unknownProvider(*role.provider);
      if (!provider->second.supports(role.agent))
        throw config::ConfigError::providerNotForAgent(*role.provider, role.agent);
    }
    if (role.compressor) {
      auto compressor = config.compressors.find(*role.compressor);
      if (compressor == config.compressors.end())
        throw config::ConfigError::unknownCompressor(*role.compressor);
      if (!compressor->second.supports(role.agent))
        throw config::ConfigError::compressorNotForAgent(*role.compressor, role.agent);
    }
  }
}

// Roles with a worktree of their own first, so every sharer finds its owner made.
std::vector<const RoleSpec*> worktreeOrder(const std::vector<RoleSpec>& roles) {
  std::vector<const RoleSpec*> order;
  for (const RoleSpec& role : roles) {
    if (role.worktree == config::WorktreePolicy::isolated) order.push_back(&role);
  }
  for (const RoleSpec& role : roles) {
    if (role.worktree == config::WorktreePolicy::shared) order.push_back(&role);
  }
  return order;
}

std::optional<Session> ownerFor(const RoleSpec& role, const std::map<std::string, Session>& byRole,
                                const std::vector<Session>& created) {
  if (role.worktree != config::WorktreePolicy::shared) return std::nullopt;
  if (role.shareWorktreeWithRoleId) {
    if (auto found = byRole.find(*role.shareWorktreeWithRoleId); found != byRole.end()) return found->second;
  }
  for (const Session& member : created) {
    if (member.isOrchestrator) return member;
  }
  if (!created.empty()) return created.front();
  return std::nullopt;
}

}  // namespace

TeamService::Team TeamService::createTeam(const CreateTeamRequest& request) {
  checkRoles(config(), request.roles);

  std::optional<std::string> goal;
  if (request.goal) goal = foundation::trimWhitespace(*request.goal);
  const std::string name = foundation::trimWhitespace(request.name).empty() ? "Equipe" : request.name;
  const store::TeamRecord team = store::TeamRecord::create(foundation::newId(), request.project.id, name,
                                                           goal, request.templateId, session::detail::now());
  // Every text against its bound before anything is written: the goal reaches the orchestrator's
  // command line inside its opening text.
  foundation::requireCharacters(name, foundation::kNameLimit, "O nome da equipe");
  for (const RoleSpec& role : request.roles) {
    std::optional<std::string> prompt = role.prompt;
    if (!prompt && role.isOrchestrator) prompt = request.goal;
    requireMemberFits(team, role.name, role.responsibilities, role.isOrchestrator, prompt);
  }
  store().write([&](store::WriteTransaction& tx) { tx.insert(team); });

  std::map<std::string, Session> byRole;
  std::vector<Session> created;
  try {
    for (const RoleSpec* role : worktreeOrder(request.roles)) {
      std::optional<std::string> prompt = role->prompt;
      if (!prompt && role->isOrchestrator) prompt = request.goal;
      Session member =
          createMemberSession(team, request.project, *role, prompt, ownerFor(*role, byRole, created));
      byRole.insert_or_assign(role->roleId, member);
      created.push_back(std::move(member));
    }
  } catch (const std::exception&) {
    // A member that cannot be made leaves no part of the team behind: nothing has run in it yet.
    try {
      deleteTeam(team.id, true, true, true);
    } catch (const std::exception&) {
      // the member's failure is the one to report
    }
    throw;
  }

  for (const EdgeSpec& edge : request.edges) {
    auto from = byRole.find(edge.fromRoleId);
    auto to = byRole.find(edge.toRoleId);
    if (from == byRole.end() || to == byRole.end() || from->second.id == to->second.id) continue;
    try {
      connect(team.id, from->second.id, to->second.id, edge.kind, edge.label, false);
    } catch (const std::exception&) {
      // an edge that cannot be made (a dependency cycle) is left out
    }
  }

  syncContextFiles(team.id);

  if (request.startNow) {
    std::map<std::string, bool> autoStart;
    for (const RoleSpec& role : request.roles) autoStart.emplace(role.roleId, role.autoStart);
    for (const Session& member : store().sessionsInTeam(team.id)) {
      if (member.roleId) {
        auto found = autoStart.find(*member.roleId);
        if (found != autoStart.end() && !found->second) continue;
      }
      if (member.status == store::SessionStatus::queued) continue;
      lifecycle().start(member, session::StartMode::fresh());
    }
  }

  changed();
  return Team{team, store().sessionsInTeam(team.id), store().edgesInTeam(team.id)};
}

}  // namespace zunta::teams
