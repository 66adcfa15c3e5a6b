// Edits of a member for a front end that draws the team: its role and runtime, its place on the canvas.
#include "foundation/text.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_error.h"
#include "session/session_support.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store/zunta_store.h"
#include "teams/team_service.h"

namespace zunta::teams {

// Applies a partial edit: an unset field leaves the stored value alone. Lengths are checked before
// the write opens, the rest inside it, and the one tx.update comes last, so a throw on the way
// saves no part of the edit.
void TeamService::updateRole(const RoleUpdate& u) {
  if (u.roleTitle) foundation::requireCharacters(*u.roleTitle, foundation::kNameLimit, "O papel");
  if (u.model) foundation::requireCharacters(*u.model, foundation::kNameLimit, "O modelo");
  if (u.responsibilities)
    foundation::requireCharacters(*u.responsibilities, foundation::kResponsibilitiesLimit,
                                  "O texto das responsabilidades");
  const store::Session updated = store().write([&](store::WriteTransaction& tx) {
    // The row is read inside the write, so the edit is laid over the member's current values and
    // not over a copy the front end loaded earlier.
    auto row = tx.session(u.sessionId);
    if (!row) throw foundation::ZuntaError::notFound("sessão " + u.sessionId);
    store::Session& s = *row;
    if (u.roleTitle) {
      const std::string title = foundation::trimWhitespace(*u.roleTitle);
      // A title of blanks is ignored and the old one stays, since a member needs a name.
      // Responsibilities differ: blanks there clear the text.
      if (!title.empty()) {
        // Title and session name are set together, so the label is the same whether it is taken
        // from the title or from the name.
        s.roleTitle = title;
        s.name = title;
        s.customName = true;
      }
    }
    if (u.responsibilities) {
      const std::string text = foundation::trimWhitespace(*u.responsibilities);
      s.responsibilities = text.empty() ? std::nullopt : std::optional(text);
    }
    if (u.isOrchestrator) s.isOrchestrator = *u.isOrchestrator;
    if (u.agent) {
      // Stores the id of the configured agent, not the text the caller sent.
      s.agent = config().agent(*u.agent).id;
      // Runs after the title change above, so the refusal names the member by its new title.
      refusePlainTerminalRole(s.agent, memberLabel(s));
    }
    // An unset provider means "unchanged", so removal needs its own flag, and the flag wins when
    // both are given. Model and compressor follow the same rule.
    if (u.clearProvider)
      s.provider.reset();
    else if (u.provider)
      s.provider = u.provider;
    if (u.clearModel)
      s.model.reset();
    else if (u.model)
      s.model = u.model;
    if (u.clearCompressor)
      s.compressor.reset();
    else if (u.compressor)
      s.compressor = u.compressor;
    s.updatedAt = session::detail::now();
    tx.update(s);
    return s;
  });
  // A session outside any team has no context files to refresh and no team to touch; its edit just
  // sends the change notice.
  if (updated.teamId) {
    syncContextFiles(*updated.teamId);
    // The edit is already stored at this point, so a failed touch is not reported as a failed
    // edit.
    try {
      touchTeam(*updated.teamId);
    } catch (const std::exception&) {
    }
  }
  changed();
}

// Moves the node and sends the change notice; the context files are not rewritten for it.
void TeamService::updatePosition(const std::string& sessionId, double x, double y) {
  store().write([&](store::WriteTransaction& tx) { tx.setCanvasPosition(sessionId, x, y); });
  changed();
}

void TeamService::updateFrame(const std::string& sessionId, double x, double y, std::optional<double> width,
                              std::optional<double> height) {
  store().write([&](store::WriteTransaction& tx) { tx.setCanvasFrame(sessionId, x, y, width, height); });
  changed();
}

// Turns a live team back into a template. Session ids mean nothing in a new team, so edges and
// worktree sharing are rewritten to the role keys that keyOf gives.
config::TeamTemplate TeamService::exportTemplate(const std::string& teamId, const std::string& templateId,
                                                 const std::string& name,
                                                 const std::optional<std::string>& description) {
  const std::vector<store::Session> members = store().sessionsInTeam(teamId);
  if (members.empty()) throw foundation::ZuntaError::invalid("A equipe não possui nós para salvar");
  const std::vector<store::TeamEdgeRecord> edges = store().edgesInTeam(teamId);

  // The key is the role id, or the short id of a member without one. Role ids, edge ends and share
  // targets all go through here, which keeps them matching. An id outside the team gives none.
  auto keyOf = [&](const std::string& id) -> std::optional<std::string> {
    for (const store::Session& member : members) {
      if (member.id == id) return member.roleId ? *member.roleId : member.shortId();
    }
    return std::nullopt;
  };
  config::TeamTemplate result{templateId, name, description, {}, {}};
  for (std::size_t i = 0; i < members.size(); ++i) {
    const store::Session& member = members[i];
    config::TeamRoleDefinition role;
    // Cannot be empty: the id comes from the same list that keyOf searches.
    role.id = *keyOf(member.id);
    role.name = memberLabel(member);
    role.responsibilities = member.responsibilities.value_or("");
    role.agent = member.agent;
    role.provider = member.provider;
    role.model = member.model;
    role.compressor = member.compressor;
    role.isOrchestrator = member.isOrchestrator;
    role.worktree =
        member.worktreeSourceId ? config::WorktreePolicy::shared : config::WorktreePolicy::isolated;
    // When the source session is no longer in the team this stays unset, while the policy above is
    // still shared.
    if (member.worktreeSourceId) role.shareWorktreeWith = keyOf(*member.worktreeSourceId);
    role.autoStart = true;
    // The template loader's grid for roles without a position: rows 260 apart.
    role.canvasX = member.canvasX.value_or(static_cast<double>(i % 3) * 380 + 100);
    // i / 3 is an integer division made before the cast: index 4 is column 1, row 1, so 480, 360.
    // A stored x or y is kept on its own, even when the other is missing.
    role.canvasY = member.canvasY.value_or(static_cast<double>(i / 3) * 260 + 100);
    result.roles.push_back(std::move(role));
  }
  for (const store::TeamEdgeRecord& edge : edges) {
    auto from = keyOf(edge.fromSessionId);
    auto to = keyOf(edge.toSessionId);
    // An edge with an end outside the exported members has no role to point to and is left out.
    if (!from || !to) continue;
    // The store and the config have separate enums, matched through their text. A kind the config
    // does not know becomes delegate.
    auto kind = config::teamEdgeKindFrom(store::rawValue(edge.kind));
    result.edges.push_back({*from, *to, kind.value_or(config::TeamEdgeKind::delegate)});
  }
  return result;
}

}  // namespace zunta::teams
