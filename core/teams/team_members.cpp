// Members of a team: their lookup, their addition one by one and the adoption of a session.
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "config/name_order.h"
#include "foundation/zunta_error.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_support.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store/zunta_store.h"
#include "teams/team_service.h"

namespace zunta::teams {
namespace {

using foundation::ZuntaError;
using store::Session;

// Folds case by the Unicode rules, not by ASCII: "É" equals "é", and "STRASSE" equals "straße".
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  return icu::UnicodeString::fromUTF8(a).caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) ==
         0;
}

// Changes A to Z and leaves other bytes alone, so the bytes of a multi-byte UTF-8 character are
// never altered.
std::string asciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Three columns 380 apart, rows 280 apart, from 100, 100.
std::pair<double, double> canvasSlot(std::size_t n) {
  // Counted from 0, so a team of 4 puts its next member in column 1, row 1: 480, 380.
  return {static_cast<double>(n % 3) * 380 + 100, static_cast<double>(n / 3) * 280 + 100};
}

// Takes given coordinates as a pair; with just one of them, both come from the slot.
std::pair<double, double> position(std::optional<double> x, std::optional<double> y, std::size_t n) {
  if (x && y) return {*x, *y};
  return canvasSlot(n);
}

store::TeamRecord requireTeam(const store::ZuntaStore& store, const std::string& teamId) {
  auto team = store.team(teamId);
  if (!team) throw ZuntaError::notFound("equipe " + teamId);
  return *team;
}

// The member whose worktree a shared member uses: the one the reference names (id, id prefix or role
// id, exactly), else the first orchestrator, else the first member.
std::optional<Session> shareOwner(const std::vector<Session>& members,
                                  const std::optional<std::string>& reference) {
  if (reference) {
    // The first match in list order wins, with no check for a second one, unlike findMember, which
    // throws when a prefix fits several.
    for (const Session& member : members) {
      if (member.id == *reference || member.id.starts_with(*reference) || member.roleId == *reference)
        return member;
    }
    // A member of its own worktree where the user asked for a shared one would be a silent surprise.
    throw ZuntaError::notFound("membro " + *reference + " na equipe");
  }
  for (const Session& member : members) {
    if (member.isOrchestrator) return member;
  }
  if (!members.empty()) return members.front();
  return std::nullopt;
}

}  // namespace

// Resolves a reference from the strictest reading to the loosest: the exact id, then the role id,
// then label and id prefix weighed together. An exact id therefore wins even if another member
// carries that text as its label.
Session TeamService::findMember(const std::string& key, const std::string& teamId) const {
  const std::vector<Session> members = store().sessionsInTeam(teamId);
  for (const Session& member : members) {
    if (member.id == key) return member;
  }
  for (const Session& member : members) {
    if (member.roleId && sameIgnoringCase(*member.roleId, key)) return member;
  }
  std::vector<const Session*> byLabel, byPrefix;
  // The key is lowered and the ids are compared as stored, so "AB12" finds an id that starts with
  // "ab12".
  const std::string prefix = asciiLower(key);
  for (const Session& member : members) {
    if (config::nameEquals(memberLabel(member), key)) byLabel.push_back(&member);
    if (member.id.starts_with(prefix)) byPrefix.push_back(&member);
  }
  // One label match wins even when the key is also a prefix of other ids. With two members of the
  // same label, a single prefix match still decides; two labels and no prefix match are ambiguous.
  if (byLabel.size() == 1) return *byLabel.front();
  if (byPrefix.size() == 1) return *byPrefix.front();
  if (byLabel.empty() && byPrefix.empty()) throw ZuntaError::notFound("membro " + key + " na equipe");
  throw ZuntaError::ambiguous(key);
}

TeamService::Team TeamService::listMembers(const std::string& teamId) const {
  Team result{requireTeam(store(), teamId), {}, {}};
  result.members = store().sessionsInTeam(teamId);
  result.edges = store().edgesInTeam(teamId);
  return result;
}

// Works in an order that later steps rely on: the checks, the session, its dependency, the edges,
// the context files, then the start. Once the session exists, a failed edge does not undo it.
Session TeamService::addMember(const NewMember& m) {
  const store::TeamRecord team = requireTeam(store(), m.teamId);
  const auto project = store().project(team.projectId);
  if (!project) throw ZuntaError::notFound("equipe " + m.teamId);
  // The list as it is before the addition: its size is the new member's slot on the canvas, and
  // its role ids are the ones a generated id must differ from.
  const std::vector<Session> members = store().sessionsInTeam(team.id);
  requireMemberFits(team, m.roleTitle, m.responsibilities, m.isOrchestrator, m.prompt);
  refusePlainTerminalRole(m.agent, m.roleTitle);

  std::optional<Session> owner;
  // Stays empty for an isolated member, and for a shared one without a reference in a team that
  // has no members yet.
  if (m.worktree == config::WorktreePolicy::shared) owner = shareOwner(members, m.shareWith);

  RoleSpec spec;
  spec.roleId = m.roleId ? *m.roleId : uniqueRoleId(m.roleTitle, members);
  spec.name = m.roleTitle;
  spec.responsibilities = m.responsibilities;
  spec.agent = m.agent;
  spec.provider = m.provider;
  spec.model = m.model;
  spec.compressor = m.compressor;
  spec.isOrchestrator = m.isOrchestrator;
  spec.worktree = m.worktree;
  spec.autoStart = m.startNow;
  std::tie(spec.canvasX, spec.canvasY) = position(m.canvasX, m.canvasY, members.size());
  spec.prompt = m.prompt;
  const Session created = createMemberSession(team, *project, spec, m.prompt, owner, m.memberLimit);

  if (m.dependsOnSessionId) {
    // Set before the start is decided: if the awaited member has not reached a status that
    // releases its dependents, the new one turns queued and the start below is skipped. If it has,
    // the new member can start at once.
    status().setDependency(created.id, *m.dependsOnSessionId);
    const auto parent = store().session(*m.dependsOnSessionId);
    if (parent && !store::releasesDependents(parent->status))
      status().transition(created.id, store::SessionStatus::queued, store::EventKind::queued,
                          "esperando " + memberLabel(*parent), std::nullopt);
  }

  // The edge: from the member it connects from, else a sequence from the one it waits for. A member
  // that waits for one and is connected from another by a sequence or handoff keeps waiting for the
  // first: that edge comes from the awaited member, and the other one delegates.
  struct Drawn {
    std::string from;
    store::TeamEdgeKind kind;
  };
  std::vector<Drawn> drawn;
  const bool dependent = m.edgeKind != store::TeamEdgeKind::delegate;
  // Connected from A, waiting for B, with the kind sequence: B gets the sequence and A a delegate.
  // If A and B are the same member, the next branch draws one edge of the requested kind.
  if (m.connectFromSessionId && m.dependsOnSessionId && *m.connectFromSessionId != *m.dependsOnSessionId &&
      dependent) {
    drawn = {{*m.dependsOnSessionId, m.edgeKind}, {*m.connectFromSessionId, store::TeamEdgeKind::delegate}};
  } else if (m.connectFromSessionId) {
    drawn = {{*m.connectFromSessionId, m.edgeKind}};
  } else if (m.dependsOnSessionId) {
    // With no member to connect from, the requested kind is not used: the edge is a sequence from
    // the awaited member.
    drawn = {{*m.dependsOnSessionId, store::TeamEdgeKind::sequence}};
  }
  for (const Drawn& edge : drawn) {
    try {
      connect(team.id, edge.from, created.id, edge.kind, std::nullopt, false);
    } catch (const std::exception&) {
      // the member stands without this edge
    }
    if (m.startNow) recordFlow(team.id, edge.from, created.id);
  }

  // Placed after the edges and before the start, so the files are refreshed for the enlarged team
  // before the new agent runs.
  syncContextFiles(team.id);
  // Read again because `created` was copied before the dependency step and would not show a status
  // that has turned queued since.
  const Session current = store().session(created.id).value_or(created);
  if (m.startNow && current.status != store::SessionStatus::queued)
    lifecycle().start(current, session::StartMode::fresh());
  touchTeam(team.id);
  changed();
  // The start may have changed the record, so the reply is read once more; if the session is gone
  // by then, the last copy is returned.
  return store().session(created.id).value_or(current);
}

// Makes a session that already exists a member by filling in its team fields. It draws no edge and
// starts nothing.
Session TeamService::attachExistingSession(const std::string& sessionId, const std::string& teamId,
                                           const std::optional<std::string>& roleTitle,
                                           const std::optional<std::string>& responsibilities,
                                           std::optional<double> canvasX, std::optional<double> canvasY) {
  const store::TeamRecord team = requireTeam(store(), teamId);
  const std::vector<Session> members = store().sessionsInTeam(team.id);
  const auto [x, y] = position(canvasX, canvasY, members.size());
  const Session updated = store().write([&](store::WriteTransaction& tx) {
    auto row = tx.modifySession(sessionId, [&](Session& s) {
      // Checked on the row inside the write and ahead of the first assignment, so a refused
      // session keeps all its fields.
      refusePlainTerminalRole(s.agent, roleTitle.value_or(s.name));
      s.teamId = team.id;
      // A role id the session already has is kept; a generated one avoids those of the members
      // read above.
      if (!s.roleId) s.roleId = uniqueRoleId(roleTitle.value_or(s.name), members);
      // The given title first, then the session's own, then its name: a session named "api" with
      // no title at all becomes the role "api".
      s.roleTitle = roleTitle ? roleTitle : s.roleTitle ? s.roleTitle : std::optional(s.name);
      if (responsibilities) s.responsibilities = responsibilities;
      // A session that already has a place keeps it, even when coordinates are passed; x and y are
      // decided separately.
      if (!s.canvasX) s.canvasX = x;
      if (!s.canvasY) s.canvasY = y;
      s.updatedAt = session::detail::now();
    });
    if (!row) throw ZuntaError::notFound("sessão " + sessionId);
    return *row;
  });
  syncContextFiles(team.id);
  touchTeam(team.id);
  changed();
  // Deleted meanwhile by another process: the session as it was made a member.
  return store().session(sessionId).value_or(updated);
}

}  // namespace zunta::teams
