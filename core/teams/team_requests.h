#pragma once
// What a team is created from: its roles and the edges between them, built by the `team new` command
// or from a team template.
#include <optional>
#include <string>
#include <vector>

#include "config/team_template.h"
#include "store/project_record.h"
#include "store/record_types.h"
#include "store/session_status.h"

namespace zunta::teams {

// One role of a team to create.
struct RoleSpec {
  std::string roleId;            // unique within the request; key of edges and worktree sharing
  std::string name;              // the member's name and role title
  std::string responsibilities;  // empty: none
  std::string agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> compressor;
  bool isOrchestrator = false;
  config::WorktreePolicy worktree = config::WorktreePolicy::isolated;
  std::optional<std::string> shareWorktreeWithRoleId;  // for a shared role
  bool autoStart = true;                               // started when the request starts the team
  double canvasX = 0;
  double canvasY = 0;
  std::optional<std::string> prompt;  // the agent's first prompt
};

struct EdgeSpec {
  std::string fromRoleId;
  std::string toRoleId;
  store::TeamEdgeKind kind = store::TeamEdgeKind::delegate;
  std::optional<std::string> label;
};

struct CreateTeamRequest {
  store::Project project;  // every member's
  std::string name;
  std::optional<std::string> goal;
  std::optional<std::string> templateId;
  std::vector<RoleSpec> roles;
  std::vector<EdgeSpec> edges;
  bool startNow = true;

  // The template's roles and edges. A role without an agent takes `defaultAgent`, without a provider
  // `defaultProvider`: the caller's defaults, which already weigh its own options against the
  // project's. A name of blanks is no name: the template's is used.
  static CreateTeamRequest from(const config::TeamTemplate& team, const store::Project& project,
                                const std::optional<std::string>& name,
                                const std::optional<std::string>& goal, const std::string& defaultAgent,
                                const std::optional<std::string>& defaultProvider, bool startNow);
};

// A member as the teams name it in texts: its role title, else its session name.
std::string memberLabel(const store::Session& member);

// Throws for a role on the plain terminal: the team's texts typed for it (its prompt, the team
// context, delegated tasks) would run there as shell commands.
void refusePlainTerminalRole(const std::string& agent, const std::string& role);

}  // namespace zunta::teams
