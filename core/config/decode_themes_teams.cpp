// Decoding of the themes and team templates texts.
#include "config/entry_decoding.h"
#include "config/toml_reader.h"

namespace zunta::config {
namespace {

// Colours are taken as text and `ansi` as a list of whatever length was written; neither is
// checked here.
ThemeEntry decodeTheme(const TomlReader& r, const toml::table& t, const std::string& p) {
  ThemeEntry e;
  e.name = r.string(t, "name", p);
  e.appearance = r.word<ThemeDefinition::Appearance>(t, "appearance", p, appearanceFrom, "light ou dark");
  e.accent = r.string(t, "accent", p);
  e.background = r.string(t, "background", p);
  e.foreground = r.string(t, "foreground", p);
  e.cursor = r.string(t, "cursor", p);
  e.selection = r.string(t, "selection", p);
  e.ansi = r.strings(t, "ansi", p);
  e.enabled = r.boolean(t, "enabled", p);
  // Only the text is stored; no other theme is looked up while decoding.
  e.base = r.string(t, "base", p);
  return e;
}

// The agent, provider, model and compressor are plain texts at this point, not compared with the
// catalogs, and neither is share_worktree_with compared with the team's other roles.
TeamRoleEntry decodeRole(const TomlReader& r, const toml::table& t, const std::string& p) {
  TeamRoleEntry e;
  e.name = r.string(t, "name", p);
  e.responsibilities = r.string(t, "responsibilities", p);
  e.agent = r.string(t, "agent", p);
  e.provider = r.string(t, "provider", p);
  e.model = r.string(t, "model", p);
  e.compressor = r.string(t, "compressor", p);
  e.isOrchestrator = r.boolean(t, "is_orchestrator", p);
  e.worktree = r.word<WorktreePolicy>(t, "worktree", p, worktreePolicyFrom, "isolated ou shared");
  e.shareWorktreeWith = r.string(t, "share_worktree_with", p);
  e.autoStart = r.boolean(t, "auto_start", p);
  // A coordinate that is not a number is ignored, never an error.
  e.canvasX = r.number(t, "canvas_x");
  // Read apart from canvas_x, so a role can end up with one coordinate and not the other.
  e.canvasY = r.number(t, "canvas_y");
  return e;
}

// Nothing ties `from` and `to` to the roles of the team here: an edge may lack either end or name
// a role that does not exist and still decode.
TeamEdgeEntry decodeEdge(const TomlReader& r, const toml::table& t, const std::string& p) {
  TeamEdgeEntry e;
  e.from = r.string(t, "from", p);
  e.to = r.string(t, "to", p);
  e.kind = r.word<TeamEdgeKind>(t, "kind", p, teamEdgeKindFrom, "delegate, sequence ou handoff");
  return e;
}

TeamEntry decodeTeam(const TomlReader& r, const toml::table& t, const std::string& p) {
  TeamEntry e;
  e.name = r.string(t, "name", p);
  e.description = r.string(t, "description", p);
  if (const toml::table* roles = r.table(t, "roles", p)) {
    // Made present before the walk, so an empty `roles` table gives an empty map while a missing
    // one leaves the field absent. The lambda also writes through it.
    e.roles.emplace();
    r.eachTable(*roles, TomlReader::join(p, "roles"),
                [&](std::string id, const toml::table& table, const std::string& path) {
                  e.roles->emplace(std::move(id), decodeRole(r, table, path));
                });
  }
  // Edges are an array, not a table by id, so their written order is kept and repeated edges all
  // stay.
  if (const toml::array* edges = r.array(t, "edges", p)) {
    e.edges.emplace();
    std::string edgesPath = TomlReader::join(p, "edges");
    for (std::size_t i = 0; i < edges->size(); ++i) {
      const toml::node& item = *edges->get(i);
      // The index counts from zero: an error in the second edge has a path ending in "edges[1]".
      std::string itemPath = edgesPath + "[" + std::to_string(i) + "]";
      // Must come before the decoding below: as_table gives null for a node that is not a table,
      // and the dereference depends on wrongType having thrown.
      if (!item.is_table()) r.wrongType(item, itemPath, "uma tabela");
      e.edges->push_back(decodeEdge(r, *item.as_table(), itemPath));
    }
  }
  // Read last, so a badly typed role or edge is reported even for a team that is switched off.
  e.enabled = r.boolean(t, "enabled", p);
  return e;
}

}  // namespace

std::map<std::string, ThemeEntry> decodeThemes(std::string_view text, const std::string& file) {
  return decodeTables<ThemeEntry>(text, file, "themes", decodeTheme);
}

std::map<std::string, TeamEntry> decodeTeams(std::string_view text, const std::string& file) {
  return decodeTables<TeamEntry>(text, file, "teams", decodeTeam);
}

}  // namespace zunta::config
