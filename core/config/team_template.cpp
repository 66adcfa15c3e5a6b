/*
 * Merges layered team entries and resolves the outcome into a template ready for use. Roles are
 * merged by id and field, then put in order, and their position in that order supplies default
 * canvas coordinates. Edges are checked last, against the merged roles, and those that create a
 * wait are also checked for dependency cycles. Resolving stops with an exception at the first
 * problem, so a returned template has at least one role and edges that join two different,
 * existing roles.
 */
#include "config/team_template.h"

#include <algorithm>
#include <map>
#include <set>

#include "foundation/config_error.h"

namespace zunta::config {
namespace {

template <class T>
void take(std::optional<T>& mine, const std::optional<T>& theirs) {
  if (theirs) mine = theirs;
}

// Empty text counts as not set. Together with merged this lets an upper layer clear an inherited
// agent, model or similar field by writing an empty string.
std::optional<std::string> nonEmpty(const std::optional<std::string>& text) {
  if (text && !text->empty()) return text;
  return std::nullopt;
}

bool isTemplateId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return u < 0x80 && (std::isalnum(u) || u == '_' || u == '-');
  });
}

}  // namespace

std::string_view toString(WorktreePolicy policy) {
  return policy == WorktreePolicy::shared ? "shared" : "isolated";
}

std::optional<WorktreePolicy> worktreePolicyFrom(std::string_view text) {
  if (text == "isolated") return WorktreePolicy::isolated;
  if (text == "shared") return WorktreePolicy::shared;
  return std::nullopt;
}

std::string_view label(WorktreePolicy policy) {
  return policy == WorktreePolicy::shared ? "Worktree compartilhado" : "Worktree próprio";
}

std::string_view toString(TeamEdgeKind kind) {
  switch (kind) {
    case TeamEdgeKind::delegate:
      return "delegate";
    case TeamEdgeKind::sequence:
      return "sequence";
    case TeamEdgeKind::handoff:
      return "handoff";
  }
  return "";
}

std::optional<TeamEdgeKind> teamEdgeKindFrom(std::string_view text) {
  // A new kind has to be added here as well as in toString, or its text will not be recognised.
  for (auto kind : {TeamEdgeKind::delegate, TeamEdgeKind::sequence, TeamEdgeKind::handoff})
    if (toString(kind) == text) return kind;
  return std::nullopt;
}

TeamRoleEntry TeamRoleEntry::merged(const TeamRoleEntry& other) const {
  TeamRoleEntry result = *this;
  take(result.name, other.name);
  take(result.responsibilities, other.responsibilities);
  take(result.agent, other.agent);
  take(result.provider, other.provider);
  take(result.model, other.model);
  take(result.compressor, other.compressor);
  take(result.isOrchestrator, other.isOrchestrator);
  take(result.worktree, other.worktree);
  take(result.shareWorktreeWith, other.shareWorktreeWith);
  take(result.autoStart, other.autoStart);
  take(result.canvasX, other.canvasX);
  take(result.canvasY, other.canvasY);
  return result;
}

TeamRoleDefinition TeamRoleEntry::resolved(const std::string& id, int index) const {
  TeamRoleDefinition role;
  role.id = id;
  // Only a missing name falls back to the id; an empty one is kept.
  role.name = name.value_or(id);
  role.responsibilities = responsibilities.value_or("");
  role.agent = nonEmpty(agent);
  role.provider = nonEmpty(provider);
  role.model = nonEmpty(model);
  role.compressor = nonEmpty(compressor);
  role.isOrchestrator = isOrchestrator.value_or(false);
  role.worktree = worktree.value_or(WorktreePolicy::isolated);
  role.shareWorktreeWith = nonEmpty(shareWorktreeWith);
  role.autoStart = autoStart.value_or(true);
  // Default places fill a grid row by row, three roles to a row: index 4 is column 1, row 1, so x
  // is 380 + 100 = 480 and y is 260 + 100 = 360.
  role.canvasX = canvasX.value_or(static_cast<double>((index % 3) * 380 + 100));
  role.canvasY = canvasY.value_or(static_cast<double>((index / 3) * 260 + 100));
  return role;
}

TeamEntry TeamEntry::merged(const TeamEntry& other) const {
  TeamEntry result = *this;
  if (other.roles) {
    std::map<std::string, TeamRoleEntry> roles2 = roles.value_or(std::map<std::string, TeamRoleEntry>{});
    for (const auto& [id, upper] : *other.roles) {
      auto [slot, added] = roles2.try_emplace(id, upper);
      // A role in both layers merges field by field, so an overlay can change just its model.
      if (!added) slot->second = slot->second.merged(upper);
    }
    result.roles = std::move(roles2);
  }
  if (result.roles && result.roles->empty()) result.roles.reset();
  take(result.name, other.name);
  take(result.description, other.description);
  take(result.enabled, other.enabled);
  // The upper list of edges replaces the lower one whole, even when it is empty. Its edges may
  // still name roles that only the lower layer defines, since they are checked after merging.
  take(result.edges, other.edges);
  return result;
}

TeamTemplate TeamEntry::resolved(const std::string& id) const {
  const std::string section = "teams." + id;
  if (!isTemplateId(id)) throw ConfigError::invalidValue(section, "id", "use só letras, números, - e _");
  if (!roles || roles->empty()) throw ConfigError::missingField(section, "roles");

  // Holds pointers into the roles map, which stays unchanged while they are used. With roles a, b
  // and an orchestrator z the order becomes z, a, b, so z gets index 0 and the first default
  // place.
  std::vector<const std::pair<const std::string, TeamRoleEntry>*> order;
  for (const auto& role : *roles) order.push_back(&role);
  // std::map already holds the ids in ascending order; a stable partition puts orchestrators first.
  std::stable_partition(order.begin(), order.end(),
                        [](const auto* role) { return role->second.isOrchestrator.value_or(false); });

  TeamTemplate team;
  team.id = id;
  team.name = name.value_or(id);
  team.description = description;
  for (std::size_t i = 0; i < order.size(); ++i)
    team.roles.push_back(order[i]->second.resolved(order[i]->first, static_cast<int>(i)));

  const std::string edgesSection = section + ".edges";
  // What each role waits for, as a team made from the template will have it: a sequence or handoff
  // edge makes its target wait for its source, the last such edge into a role winning.
  std::map<std::string, std::string> waitsFor;
  for (const TeamEdgeEntry& edge : edges.value_or(std::vector<TeamEdgeEntry>{})) {
    if (!edge.from || !edge.to) throw ConfigError::missingField(edgesSection, "from/to");
    if (!roles->contains(*edge.from)) throw ConfigError::unknownRole(id, *edge.from);
    if (!roles->contains(*edge.to)) throw ConfigError::unknownRole(id, *edge.to);
    if (*edge.from == *edge.to)
      throw ConfigError::invalidValue(edgesSection, "to", "papel não pode ligar para si mesmo");
    const TeamEdgeKind kind = edge.kind.value_or(TeamEdgeKind::delegate);
    // Delegate edges make no role wait, so they may run in both directions between two roles.
    if (kind != TeamEdgeKind::delegate) {
      // The team would drop this edge: its target is already waited for, however indirectly, by its source.
      std::set<std::string> seen;
      // Follows the chain of waits from the source and fails if it reaches the target. With edges
      // a to b and b to c accepted, c to a walks c, b, a and is refused. Accepted edges therefore
      // never form a loop in waitsFor, and seen bounds the walk in any case.
      for (std::string at = *edge.from; seen.insert(at).second;) {
        if (at == *edge.to)
          throw ConfigError::invalidValue(
              edgesSection, "to", *edge.from + " → " + *edge.to + " fecharia um ciclo de dependências");
        auto next = waitsFor.find(at);
        if (next == waitsFor.end()) break;
        at = next->second;
      }
      // Overwrites an earlier wait: after a to c and b to c, c waits for b alone, so c to a is
      // then accepted.
      waitsFor[*edge.to] = *edge.from;
    }
    // The edge is kept in written order even when a later one replaces its wait.
    team.edges.push_back({*edge.from, *edge.to, kind});
  }
  return team;
}

}  // namespace zunta::config
