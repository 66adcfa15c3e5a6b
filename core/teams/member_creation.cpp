// A member's session: made by the session engine, then stamped with its team fields.
#include "foundation/slug.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_error.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_support.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/team_context.h"
#include "teams/team_service.h"

namespace zunta::teams {

using store::Session;

// Works in three steps: the engine creates a stopped session, the folder is checked, and one write
// transaction checks the limit and stamps the team fields. A refusal by either check removes the
// session again before the error reaches the caller.
Session TeamService::createMemberSession(const store::TeamRecord& team, const store::Project& project,
                                         const RoleSpec& spec, const std::optional<std::string>& prompt,
                                         const std::optional<Session>& owner,
                                         std::optional<std::size_t> memberLimit) {
  session::NewSession request;
  request.project = project;
  request.prompt = prompt;
  request.name = spec.name;
  request.agent = spec.agent;
  request.provider = spec.provider;
  request.model = spec.model;
  request.compressor = spec.compressor;
  // A member with an owner gets no worktree of its own; the owner's is copied into its row by the
  // stamp below.
  request.useWorktree = !owner;
  // Held back so that no agent launches before the row carries its team, role and folder.
  request.startNow = false;
  const Session created = lifecycle().create(request);
  try {
    // Can only be asked after the creation, because the worktree path and the id that goes into
    // the document's name do not exist earlier.
    TeamContext::refuseUnusableFolder(owner ? owner->worktreePath : created.worktreePath, team.id, created);
  } catch (const foundation::ZuntaError&) {
    dropMember(created.id);
    throw;
  }

  // Run inside the transaction that stamps the team id, so the count and the joining are one step.
  // The test is "at least": with a limit of 8, a team of 7 takes one more and a team of 8 refuses.
  // Without a limit it is never full.
  auto full = [&](store::WriteTransaction& tx) {
    if (!memberLimit) return false;
    return tx.memberCount(team.id) >= static_cast<int64_t>(*memberLimit);
  };
  std::optional<Session> stamped;
  const bool refused = store().write([&](store::WriteTransaction& tx) {
    if (full(tx)) return true;
    stamped = tx.modifySession(created.id, [&](Session& s) {
      s.teamId = team.id;
      s.roleId = spec.roleId;
      s.roleTitle = spec.name;
      s.responsibilities =
          spec.responsibilities.empty() ? std::nullopt : std::optional(spec.responsibilities);
      s.isOrchestrator = spec.isOrchestrator;
      s.canvasX = spec.canvasX;
      s.canvasY = spec.canvasY;
      // Set in the row: a member is born stopped, without a status event of its own.
      s.status = store::SessionStatus::stopped;
      s.customName = true;
      if (owner) {
        s.worktreePath = owner->worktreePath;
        s.branch = owner->branch;
        s.baseBranch = owner->baseBranch;
        // The folder is borrowed, not owned. The source id set next is what later makes
        // TeamContext give this member a document under its own name.
        s.usesWorktree = false;
        s.worktreeSourceId = owner->id;
      }
      s.updatedAt = session::detail::now();
    });
    return false;
  });
  // The session was created before the transaction, so refusing there still leaves a session to
  // remove.
  if (refused) {
    dropMember(created.id);
    throw memberLimitReached(*memberLimit);
  }
  return stamped.value_or(created);
}

// Undoes a creation along with its worktree and branch. createMemberSession calls it before the
// owner's path has been copied into the row, so the removal is not aimed at the owner's folder.
void TeamService::dropMember(const std::string& id) noexcept {
  try {
    lifecycle().deleteSession(id, {.removeWorktree = true, .deleteBranch = true, .force = true});
  } catch (const std::exception&) {
    // the refusal is what the caller must hear
  }
}

// Measures a member's texts by composing the prompt it would start with, on a temporary Session
// that is not stored. The length counted therefore includes the team name, the goal and the
// responsibilities, not just the task.
void TeamService::requireMemberFits(const store::TeamRecord& team, const std::string& title,
                                    const std::string& responsibilities, bool orchestrator,
                                    const std::optional<std::string>& prompt) {
  foundation::requireCharacters(title, foundation::kNameLimit, "O papel");
  foundation::requireCharacters(responsibilities, foundation::kResponsibilitiesLimit,
                                "O texto das responsabilidades");
  Session member;
  member.roleTitle = title;
  member.responsibilities = responsibilities;
  member.isOrchestrator = orchestrator;
  // The context document's longest name: the one of a member that shares a worktree.
  const std::string document = ".zunta/team-" + team.shortId() + "-" + std::string(8, 'x') + ".md";
  // The raw prompt is measured as well because enrichedPrompt trims it: one padded with blanks
  // could fit below and still be too long as given.
  if (prompt) foundation::requirePromptFits(*prompt);
  foundation::requirePromptFits(TeamContext::enrichedPrompt(prompt, member, team, document));
}

foundation::ZuntaError TeamService::memberLimitReached(std::size_t limit) {
  return foundation::ZuntaError::invalid("A equipe já tem " + std::to_string(limit) +
                                         " membros; pare ou remova um antes de criar outro.");
}

// Tries the bare slug, then counts up from 2: with "revisor" and "revisor-2" taken, the answer is
// "revisor-3". It is unique only among the members passed in, and the loop ends because that list
// is finite.
std::string TeamService::uniqueRoleId(const std::string& title, const std::vector<Session>& existing) {
  const std::string base = foundation::Slug::make(title, 24);
  auto used = [&](const std::string& candidate) {
    for (const Session& member : existing) {
      if (member.roleId == candidate) return true;
    }
    return false;
  };
  if (!used(base)) return base;
  for (int n = 2;; ++n) {
    std::string candidate = base + "-" + std::to_string(n);
    if (!used(candidate)) return candidate;
  }
}

}  // namespace zunta::teams
