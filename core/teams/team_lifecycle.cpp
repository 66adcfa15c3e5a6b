// A whole team at once, member by member, through the session engine: start, stop and deletion.
#include "config/zunta_config.h"
#include "foundation/zunta_error.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "teams/member_history.h"
#include "teams/team_context.h"
#include "teams/team_service.h"

namespace zunta::teams {
namespace {

using store::Session;
using store::SessionStatus;

bool finishedOrFailed(SessionStatus status) {
  return status == SessionStatus::stopped || status == SessionStatus::exited ||
         status == SessionStatus::error;
}

// The member's agent can continue its last conversation without knowing its id.
bool continuesLast(const config::ZuntaConfig& config, const Session& member) {
  const auto agent = config.agents.find(member.agent);
  return agent != config.agents.end() && agent->second.continueArgs.has_value();
}

}  // namespace

void TeamService::startTeam(const std::string& teamId) {
  // One reading serves the pass: a stopped parent and its stopped dependent start together.
  const std::vector<Session> members = store().sessionsInTeam(teamId);
  syncContextFiles(teamId);
  for (const Session& member : members) {
    if (!finishedOrFailed(member.status)) continue;
    bool waits = false;
    if (member.dependsOn) {
      for (const Session& parent : members) {
        if (parent.id == *member.dependsOn) waits = !store::releasesDependents(parent.status);
      }
    }
    if (waits) {
      status().transition(member.id, SessionStatus::queued, store::EventKind::teamStart, std::nullopt,
                          std::nullopt);
      continue;
    }
    // A member that ran goes on with its conversation, as `resume` does: by its id, or by its agent's
    // way of continuing the last one where no id is known. Started afresh it would be handed its task
    // again, and an orchestrator would make its team over again.
    const bool resume =
        ranBefore(store().events(member.id)) && (member.nativeId || continuesLast(config(), member));
    lifecycle().start(member, resume ? session::StartMode::resume() : session::StartMode::fresh());
  }
}

void TeamService::stopTeam(const std::string& teamId) {
  for (const Session& member : store().sessionsInTeam(teamId)) {
    if (member.status == SessionStatus::queued || store::isLive(member.status)) lifecycle().stop(member.id);
  }
}

std::vector<std::string> TeamService::deleteBlockers(const std::string& teamId) {
  std::vector<std::string> blockers;
  for (const Session& member : store().sessionsInTeam(teamId)) {
    if (!member.usesWorktree) continue;
    if (auto reason = lifecycle().deleteBlocker(member.id))
      blockers.push_back(memberLabel(member) + ": " + *reason);
  }
  return blockers;
}

void TeamService::deleteTeam(const std::string& teamId, bool removeWorktrees, bool deleteBranches,
                             bool force) {
  if (removeWorktrees && !force) {
    const std::vector<std::string> blockers = deleteBlockers(teamId);
    if (!blockers.empty()) {
      std::string joined;
      for (const std::string& blocker : blockers) joined += (joined.empty() ? "" : "; ") + blocker;
      throw foundation::ZuntaError::unsafeDelete(joined);
    }
  }
  const std::vector<Session> members = store().sessionsInTeam(teamId);
  // Sharers first, so the owner's deletion finds its worktree unused and removes it.
  std::vector<const Session*> order;
  for (const Session& member : members) {
    if (!member.usesWorktree) order.push_back(&member);
  }
  for (const Session& member : members) {
    if (member.usesWorktree) order.push_back(&member);
  }
  const session::SessionLifecycle::DeleteOptions options{removeWorktrees, deleteBranches, force, true};
  for (const Session* member : order) lifecycle().deleteSession(member->id, options);
  TeamContext::removeTeamFiles(teamId, members);
  store().write([&](store::WriteTransaction& tx) { tx.deleteTeam(teamId); });
  changed();
}

}  // namespace zunta::teams
