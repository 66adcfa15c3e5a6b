#pragma once
// A team of agent sessions before it exists: its roles and the edges between them.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::config {

enum class WorktreePolicy { isolated, shared };
inline constexpr WorktreePolicy kAllWorktreePolicies[] = {WorktreePolicy::isolated, WorktreePolicy::shared};
std::string_view toString(WorktreePolicy policy);
std::optional<WorktreePolicy> worktreePolicyFrom(std::string_view text);
std::string_view label(WorktreePolicy policy);  // "Worktree próprio", "Worktree compartilhado"

// The kinds of edge a template can hold; the raw words are those the store keeps for live teams.
enum class TeamEdgeKind { delegate, sequence, handoff };
std::string_view toString(TeamEdgeKind kind);
std::optional<TeamEdgeKind> teamEdgeKindFrom(std::string_view text);

struct TeamRoleDefinition {
  std::string id;
  std::string name;
  std::string responsibilities;
  std::optional<std::string> agent;  // the five optional texts are never empty
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> compressor;
  bool isOrchestrator = false;
  WorktreePolicy worktree = WorktreePolicy::isolated;
  std::optional<std::string> shareWorktreeWith;
  bool autoStart = true;
  double canvasX = 100;
  double canvasY = 100;
  bool operator==(const TeamRoleDefinition&) const = default;
};

struct TeamEdgeDefinition {
  std::string fromRole;
  std::string toRole;
  TeamEdgeKind kind = TeamEdgeKind::delegate;
  bool operator==(const TeamEdgeDefinition&) const = default;
};

struct TeamTemplate {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::vector<TeamRoleDefinition> roles;  // orchestrators first, then by role id
  std::vector<TeamEdgeDefinition> edges;  // file order
  bool operator==(const TeamTemplate&) const = default;
};

struct TeamRoleEntry {
  std::optional<std::string> name;
  std::optional<std::string> responsibilities;
  std::optional<std::string> agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> compressor;
  std::optional<bool> isOrchestrator;
  std::optional<WorktreePolicy> worktree;
  std::optional<std::string> shareWorktreeWith;
  std::optional<bool> autoStart;
  std::optional<double> canvasX;
  std::optional<double> canvasY;

  bool operator==(const TeamRoleEntry&) const = default;
  TeamRoleEntry merged(const TeamRoleEntry& other) const;
  // `index` is the role's place in the resolved order; it places roles without coordinates on a grid.
  TeamRoleDefinition resolved(const std::string& id, int index) const;
};

struct TeamEdgeEntry {
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<TeamEdgeKind> kind;
  bool operator==(const TeamEdgeEntry&) const = default;
};

struct TeamEntry {
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::map<std::string, TeamRoleEntry>> roles;
  std::optional<std::vector<TeamEdgeEntry>> edges;
  std::optional<bool> enabled;

  bool operator==(const TeamEntry&) const = default;

  // Roles merge by id (none removed); `edges` of `other` replace the list whole.
  TeamEntry merged(const TeamEntry& other) const;
  // Throws ConfigError.
  TeamTemplate resolved(const std::string& id) const;
};

}  // namespace zunta::config
