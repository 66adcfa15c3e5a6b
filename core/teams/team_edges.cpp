// The edges between members, the marks of their use and the team's change time.
#include "foundation/new_id.h"
#include "foundation/zunta_error.h"
#include "session/session_support.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/team_service.h"

namespace zunta::teams {
namespace {

using foundation::ZuntaError;
using store::TeamEdgeDirection;
using store::TeamEdgeKind;

// A use against the last direction within this time makes the edge show both ways.
constexpr std::chrono::milliseconds kBothWaysWindow{4000};

// Kinds that also make the target member wait for the source through its dependsOn; connect sets
// that field and disconnect clears it by this same test.
bool makesDependency(TeamEdgeKind kind) {
  return kind == TeamEdgeKind::sequence || kind == TeamEdgeKind::handoff;
}

}  // namespace

store::TeamEdgeRecord TeamService::connect(const std::string& teamId, const std::string& from,
                                           const std::string& to, TeamEdgeKind kind,
                                           const std::optional<std::string>& label, bool syncContext) {
  if (from == to) throw ZuntaError::invalid("Uma sessão não pode se ligar a ela mesma");
  bool hasFrom = false, hasTo = false;
  for (const store::Session& member : store().sessionsInTeam(teamId)) {
    hasFrom = hasFrom || member.id == from;
    hasTo = hasTo || member.id == to;
  }
  if (!hasFrom || !hasTo) throw ZuntaError::notFound("membro da equipe");
  for (const store::TeamEdgeRecord& edge : store().edgesInTeam(teamId)) {
    // The same ends and kind give back the stored edge as it is, and a new label is dropped.
    // Another kind, or the opposite direction, makes an edge of its own.
    if (edge.fromSessionId == from && edge.toSessionId == to && edge.kind == kind) return edge;
  }
  // Done before the insert, so a refused dependency, such as one closing a cycle, throws while no
  // edge row exists.
  if (makesDependency(kind)) status().setDependency(to, from);

  store::TeamEdgeRecord edge;
  edge.id = foundation::newId();
  edge.teamId = teamId;
  edge.fromSessionId = from;
  edge.toSessionId = to;
  edge.kind = kind;
  edge.label = label;
  edge.createdAt = session::detail::now();
  store().write([&](store::WriteTransaction& tx) { tx.insert(edge); });
  // createTeam passes false and syncs once after its last edge.
  if (syncContext) syncContextFiles(teamId);
  touchTeam(teamId);
  changed();
  return edge;
}

void TeamService::disconnect(const std::string& edgeId) {
  // Read and delete share one transaction, and the returned copy drives the cleanup below. An
  // unknown id returns empty and ends the call without a change signal.
  const auto removed =
      store().write([&](store::WriteTransaction& tx) -> std::optional<store::TeamEdgeRecord> {
        auto edge = tx.teamEdge(edgeId);
        if (edge) tx.deleteTeamEdge(edgeId);
        return edge;
      });
  if (!removed) return;
  if (makesDependency(removed->kind)) {
    const auto target = store().session(removed->toSessionId);
    // A member holds a single dependsOn, which may by now name another parent; it is cleared only
    // while it still names this edge's source.
    if (target && target->dependsOn == removed->fromSessionId) {
      try {
        status().setDependency(target->id, std::nullopt);
      } catch (const std::exception&) {
        // the edge is gone all the same
      }
    }
  }
  syncContextFiles(removed->teamId);
  // The edge is already deleted, so a failed time update must not keep the change signal from
  // going out.
  try {
    touchTeam(removed->teamId);
  } catch (const std::exception&) {
  }
  changed();
}

// Works inside the caller's transaction and marks each edge joining the two members, whatever its
// kind and whichever way it was drawn. The result says whether any edge matched, which lets
// callers skip the change signal.
bool TeamService::markFlow(store::WriteTransaction& tx, const std::string& teamId, const std::string& from,
                           const std::string& to, store::TimePoint now) {
  bool any = false;
  for (store::TeamEdgeRecord edge : tx.edgesInTeam(teamId)) {
    TeamEdgeDirection use;
    if (edge.fromSessionId == from && edge.toSessionId == to)
      use = TeamEdgeDirection::forward;
    else if (edge.fromSessionId == to && edge.toSessionId == from)
      use = TeamEdgeDirection::reverse;
    else
      continue;
    TeamEdgeDirection next = use;
    // After a forward use at 0 ms, a reverse use at 3000 ms gives bidirectional, while one at 4000
    // ms gives plain reverse. A stored bidirectional differs from either direction, so any use
    // inside the window keeps it and restarts the window.
    if (edge.lastDirection && *edge.lastDirection != use && edge.lastActivityAt &&
        now - *edge.lastActivityAt < kBothWaysWindow)
      next = TeamEdgeDirection::bidirectional;
    edge.lastDirection = next;
    edge.lastActivityAt = now;
    edge.interactionCount += 1;
    tx.update(edge);
    any = true;
  }
  return any;
}

// delegate calls this once the task is handed over, so errors stop here; one leaving a noexcept
// function would end the process.
void TeamService::recordFlow(const std::string& teamId, const std::string& from,
                             const std::string& to) noexcept {
  try {
    const store::TimePoint now = session::detail::now();
    const bool updated =
        store().write([&](store::WriteTransaction& tx) { return markFlow(tx, teamId, from, to, now); });
    if (updated) changed();
  } catch (...) {
    // a mark of activity is never worth a failure
  }
}

void TeamService::touchTeam(const std::string& teamId) {
  const store::TimePoint now = session::detail::now();
  store().write([&](store::WriteTransaction& tx) { tx.setTeamUpdatedAt(teamId, now); });
}

}  // namespace zunta::teams
