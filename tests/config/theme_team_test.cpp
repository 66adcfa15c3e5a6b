// Themes (inheritance through base, colours) and team templates (roles, grid, edges, project files).
#include <gtest/gtest.h>

#include "config/presets.h"
#include "config/zunta_config.h"
#include "support/support.h"

namespace zunta::config {
namespace {

// Ends in a line end so that more keys can be appended to the same table. Each entry is nine
// characters plus a comma, a width that ThemeEntry counts on to find the fifth one.
const char* kAnsi =
    "ansi = ['#000000','#000000','#000000','#000000','#000000','#000000','#000000','#000000',"
    "'#000000','#000000','#000000','#000000','#000000','#000000','#000000','#000000']\n";

// Loads a configuration whose only user text is the themes one, so the results come from that text
// and the embedded presets. A value outside a closed set of words, such as an unknown appearance,
// makes this throw ConfigError instead of returning an issue.
ZuntaConfig withThemes(const std::string& text) {
  UserTexts texts;
  texts.themes = text;
  return ZuntaConfig::load(texts);
}

// Gives the first issue message for the theme's section, or "" when there is none, so comparing
// with "" checks that nothing was reported. The text is loaded anew on each call.
std::string themeIssue(const std::string& text, const std::string& id) {
  for (const auto& issue : withThemes(text).issues)
    if (issue.section == "themes." + id) return issue.message;
  return "";
}

// For tests that name catalog themes: without an embedded catalog their lookups could not succeed,
// so they are skipped instead of failing. Tests that define all of their themes use plain TEST.
class Themes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Presets::themes().empty()) GTEST_SKIP() << "theme catalog not embedded";
  }
};

// A base is looked up in the catalog first and then among the user's entries as written, without
// following that entry's own base. Here nord takes dracula's background although the catalog has
// its own nord, and b builds on the catalog's nord. The base of a is b as typed, which holds just
// a base and an accent. The base of orfao exists nowhere and adds nothing.
TEST_F(Themes, BaseInheritsOneLevelFromTheCatalogFirst) {
  ZuntaConfig catalog = ZuntaConfig::load(UserTexts{});
  ZuntaConfig config = withThemes(
      "[themes.meu-dracula]\nbase = 'dracula'\nbackground = '#1B1C24'\n"
      "[themes.dracula]\nname = 'Meu'\nforeground = '#111111'\n"
      "[themes.nord]\nbase = 'dracula'\n"
      "[themes.b]\nbase = 'nord'\naccent = '#222222'\n"
      "[themes.a]\nbase = 'b'\n"
      "[themes.orfao]\nbase = 'nada'\nname = 'Órfão'\n");
  const ThemeDefinition& dracula = catalog.themes.at("dracula");
  const ThemeDefinition& mine = config.themes.at("meu-dracula");
  // The user's dracula entry says 'Meu', so this name can only have come from the catalog.
  EXPECT_EQ(mine.name, "Dracula");
  EXPECT_EQ(mine.background.description(), "#1B1C24");
  EXPECT_EQ(mine.foreground, dracula.foreground);  // the catalog's, not the user's override
  EXPECT_EQ(config.themes.at("nord").background, dracula.background);
  // a is based on b as written: b's accent, and nothing of nord, so no appearance
  EXPECT_FALSE(config.themes.contains("a"));
  EXPECT_EQ(themeIssue("[themes.b]\nbase = 'nord'\naccent = '#222222'\n[themes.a]\nbase = 'b'\n", "a"),
            "[themes.a] precisa do campo \"appearance\"");
  EXPECT_EQ(themeIssue("[themes.orfao]\nbase = 'nada'\nname = 'Órfão'\n", "orfao"),
            "[themes.orfao] precisa do campo \"appearance\"");
  // An unknown base gets no message of its own; it shows up only through the required field that
  // is still lacking.
  for (const auto& issue : config.issues)
    EXPECT_NE(issue.message.find("appearance"), std::string::npos) << issue.message;
}

// The line enabled = false follows kAnsi and comes before the next table header, so it belongs to
// off. The child inherits it and disappears too, while back overrides it and keeps the inherited
// colours.
TEST(ThemeInheritance, EnabledIsInheritedFromTheBase) {
  ZuntaConfig config = withThemes(
      std::string("[themes.off]\nappearance = 'dark'\nbackground = '#000000'\nforeground = '#FFFFFF'\n") +
      kAnsi +
      "enabled = false\n"
      "[themes.child]\nbase = 'off'\n"
      "[themes.back]\nbase = 'off'\nenabled = true\n");
  EXPECT_FALSE(config.themes.contains("off"));
  EXPECT_FALSE(config.themes.contains("child"));
  EXPECT_TRUE(config.themes.contains("back"));
  // Disabled themes are left out silently, unlike refused ones, which leave an issue.
  EXPECT_TRUE(config.issues.empty());
}

// Only the first problem of an entry is reported, so each case in the table below also fixes which
// check comes before which.
TEST(ThemeEntry, ResolutionChecksInOrder) {
  std::string complete =
      std::string("appearance = 'dark'\nbackground = '#000000'\nforeground = ' #a0b0c0 '\n") + kAnsi;
  ZuntaConfig config = withThemes("[themes.t]\n" + complete);
  const ThemeDefinition& t = config.themes.at("t");
  // Spaces around the colour are trimmed and its letters are printed in upper case.
  EXPECT_EQ(t.foreground.description(), "#A0B0C0");
  // accent, cursor and selection are not given in the text, so each falls back to the foreground.
  EXPECT_EQ(t.accent, t.foreground);
  EXPECT_EQ(t.cursor, t.foreground);
  EXPECT_EQ(t.selection, t.foreground);
  EXPECT_EQ(t.logoResource(), "zunta-completo-branco");

  // Several entries have two faults on purpose. '#FFF' is reported as a bad background although
  // the foreground is missing as well, and a one-colour ansi is reported before the bad accent
  // 'x'. The background in double quotes holds a real line end, because TOML reads escapes there,
  // and a line end is not trimmed.
  const std::pair<std::string, std::string> cases[] = {
      {"name = 'x'\n", "[themes.t] precisa do campo \"appearance\""},
      {"appearance = 'light'\n", "[themes.t] precisa do campo \"background\""},
      {"appearance = 'light'\nbackground = '#FFF'\n",
       "[themes.t] background: cor inválida #FFF; use #RRGGBB"},
      {"appearance = 'light'\nbackground = '##000000'\nforeground = '#000000'\n",
       "[themes.t] background: cor inválida ##000000; use #RRGGBB"},
      {"appearance = 'light'\nbackground = \"#000000\\n\"\n",
       "[themes.t] background: cor inválida #000000\n; use #RRGGBB"},
      {"appearance = 'light'\nbackground = '#000000'\nforeground = '#000000'\nansi = ['#000000']\naccent = "
       "'x'\n",
       "[themes.t] ansi: precisa de 16 cores"},
      {complete + "accent = '#GGGGGG'\n", "[themes.t] accent: cor inválida #GGGGGG; use #RRGGBB"},
  };
  for (const auto& [text, message] : cases)
    EXPECT_EQ(themeIssue("[themes.t]\n" + text, "t"), message) << text;

  // The fifth colour starts after the 8 characters of "ansi = [" and four entries of 10
  // characters, at offset 48 from the key. Replacing 9 characters swaps the quoted colour and
  // leaves its comma. The message counts from zero, hence ansi[4].
  std::string badFifth = complete;
  badFifth.replace(badFifth.find("ansi = [") + 8 + 4 * 10, 9, "'#00000Z'");
  EXPECT_EQ(themeIssue("[themes.t]\n" + badFifth, "t"),
            "[themes.t] ansi[4]: cor inválida #00000Z; use #RRGGBB");
  // The words are case-sensitive, and a wrong one stops the whole load instead of dropping just
  // this theme.
  EXPECT_THROW(withThemes("[themes.t]\nappearance = 'Dark'\n"), ConfigError);
}

// The leading # is optional, but only one is accepted. Spaces and tabs around the text are trimmed
// while a line end is not. Hex digits may be in either case: ff8000 gives 255, 128, 0.
TEST(Rgb, ParsesAndPrints) {
  EXPECT_EQ(RGB::fromHex("ff8000"), (RGB{255, 128, 0}));
  EXPECT_EQ(RGB::fromHex("\t#Ff8000 ")->description(), "#FF8000");
  for (const char* bad : {"#FFF", "##FF8000", "#FF800G", "#FF8000\n", ""})
    EXPECT_FALSE(RGB::fromHex(bad)) << bad;
  // unit() scales each channel by 255, so 51 becomes 0.2.
  EXPECT_DOUBLE_EQ((RGB{255, 0, 51}.unit()[2]), 0.2);
}

// The counterpart of withThemes for the teams text; it throws ConfigError in the same way for
// unknown enum words.
ZuntaConfig withTeams(const std::string& text) {
  UserTexts texts;
  texts.teams = text;
  return ZuntaConfig::load(texts);
}

// Matches on the issue's section, which is teams.<id> even where the message itself begins with
// [teams.t.edges].
std::string teamIssue(const std::string& text, const std::string& id) {
  for (const auto& issue : withTeams(text).issues)
    if (issue.section == "teams." + id) return issue.message;
  return "";
}

// Orchestrators come first and the others follow by id, whatever order the text has: b, c, a, d
// becomes b, a, c, d. Default positions follow that final order, 380 apart in a row of three and
// 260 down to the next row.
TEST(TeamTemplate, RolesOrchestratorsFirstOnAGrid) {
  ZuntaConfig config = withTeams(
      "[teams.t]\n[teams.t.roles.b]\nis_orchestrator = true\n[teams.t.roles.c]\n[teams.t.roles.a]\n"
      "[teams.t.roles.d]\ncanvas_x = 480.5\ncanvas_y = '7'\n"
      "[[teams.t.edges]]\nfrom = 'b'\nto = 'a'\n");
  const TeamTemplate& t = config.team("t");
  std::vector<std::string> order;
  for (const auto& role : t.roles) order.push_back(role.id);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "d"}));
  EXPECT_EQ(t.roles[1].canvasX, 480);
  EXPECT_EQ(t.roles[2].canvasX, 860);
  EXPECT_EQ(t.roles[2].canvasY, 100);
  // d is the fourth role. Its numeric canvas_x is kept, but canvas_y is a string and is ignored,
  // so y stays at the second row's 360.
  EXPECT_EQ(t.roles[3].canvasX, 480.5);
  EXPECT_EQ(t.roles[3].canvasY, 360);
  // b sets neither name nor auto start: the name falls back to the id, and auto start is on by
  // default.
  EXPECT_EQ(t.roles[0].name, "b");
  EXPECT_TRUE(t.roles[0].autoStart);
  // An edge without a kind is a delegation.
  EXPECT_EQ(t.edges, (std::vector<TeamEdgeDefinition>{{"b", "a", TeamEdgeKind::delegate}}));
}

// Builds one edge entry to append after the roles. The values go into single-quoted TOML strings,
// so they must not contain a single quote.
std::string edge(const std::string& from, const std::string& to, const std::string& kind) {
  return "[[teams.t.edges]]\nfrom = '" + from + "'\nto = '" + to + "'\nkind = '" + kind + "'\n";
}

// Edges are checked in written order against the waits known so far. In the second case, a → b
// followed directly by b → a would be refused; the c → b edge between them is what lets the last
// one in.
TEST(TeamTemplate, EdgesThatCloseNoCircleOfWaitingAreKept) {
  const std::string roles = "[teams.t.roles.a]\n[teams.t.roles.b]\n[teams.t.roles.c]\n";
  const std::string cases[] = {
      // delegation makes nobody wait
      edge("a", "b", "delegate") + edge("b", "a", "delegate") + edge("a", "b", "handoff"),
      // b waits for c once the second edge into it lands, so a may wait for b
      edge("a", "b", "sequence") + edge("c", "b", "sequence") + edge("b", "a", "sequence"),
  };
  for (const std::string& edges : cases) EXPECT_EQ(teamIssue(roles + edges, "t"), "") << edges;
}

// Each template yields an issue instead of an exception. An empty roles table counts as a missing
// one, and a missing from or to gives the same shared message. A circle is reported on the edge
// that would close it: after a → b and b → c, the edge c → a is the one named.
TEST(TeamTemplate, RefusedTemplates) {
  const std::pair<std::string, std::string> cases[] = {
      {"[teams.'minha equipe'.roles.a]\n", "[teams.minha equipe] id: use só letras, números, - e _"},
      {"[teams.t]\nname = 'x'\n", "[teams.t] precisa do campo \"roles\""},
      {"[teams.t]\nroles = {}\n", "[teams.t] precisa do campo \"roles\""},
      {"[teams.t.roles.a]\n[[teams.t.edges]]\nfrom = 'a'\n", "[teams.t.edges] precisa do campo \"from/to\""},
      {"[teams.t.roles.a]\n[[teams.t.edges]]\nfrom = 'qa'\nto = 'a'\n", "Papel desconhecido em teams.t: qa"},
      {"[teams.t.roles.a]\n[[teams.t.edges]]\nfrom = 'a'\nto = 'a'\n",
       "[teams.t.edges] to: papel não pode ligar para si mesmo"},
      // sequence and handoff edges make their targets wait: one that closes a circle is refused
      {"[teams.t.roles.a]\n[teams.t.roles.b]\n" + edge("a", "b", "handoff") + edge("b", "a", "sequence"),
       "[teams.t.edges] to: b → a fecharia um ciclo de dependências"},
      {"[teams.t.roles.a]\n[teams.t.roles.b]\n[teams.t.roles.c]\n" + edge("a", "b", "sequence") +
           edge("b", "c", "handoff") + edge("c", "a", "sequence"),
       "[teams.t.edges] to: c → a fecharia um ciclo de dependências"},
  };
  for (const auto& [text, message] : cases) {
    // Only the first case uses an id with a space; all the others define t.
    std::string id = text.find("minha") != std::string::npos ? "minha equipe" : "t";
    EXPECT_EQ(teamIssue(text, id), message) << text;
  }
  // Unknown enum words throw instead. In the second text the bad kind throws even though from and
  // to are missing too, which alone would have been an issue.
  EXPECT_THROW(withTeams("[teams.t.roles.a]\nworktree = 'proprio'\n"), ConfigError);
  EXPECT_THROW(withTeams("[teams.t.roles.a]\n[[teams.t.edges]]\nkind = 'x'\n"), ConfigError);
}

class CatalogTeams : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Presets::teams().empty()) GTEST_SKIP() << "team catalog not embedded";
  }
};

// Roles merge key by key, so naming reviewer changes its agent and keeps the rest of it. Edges are
// replaced as a whole list, so an empty list removes them all.
TEST_F(CatalogTeams, UserRolesMergeAndEdgesReplace) {
  ZuntaConfig catalog = ZuntaConfig::load(UserTexts{});
  const TeamTemplate& embedded = catalog.team("feature-completa");
  ZuntaConfig config = withTeams(
      "[teams.feature-completa.roles.reviewer]\nagent = 'codex'\n"
      "[teams.revisao-paralela]\nedges = []\n");
  const TeamTemplate& merged = config.team("feature-completa");
  // Asserted, not just expected, because the loop below indexes both lists with the same i.
  ASSERT_EQ(merged.roles.size(), embedded.roles.size());
  EXPECT_EQ(merged.edges, embedded.edges);
  for (std::size_t i = 0; i < merged.roles.size(); ++i) {
    TeamRoleDefinition expected = embedded.roles[i];
    if (expected.id == "reviewer") expected.agent = "codex";
    EXPECT_EQ(merged.roles[i], expected);
  }
  EXPECT_TRUE(config.team("revisao-paralela").edges.empty());
  EXPECT_EQ(config.issues.size(), 0u);
  EXPECT_EQ(config.issues, catalog.issues);
}

// Project teams are laid over the catalog's entry of the same id, not over the user's version of
// it. User teams that the project file does not mention stay in the list.
TEST_F(CatalogTeams, ProjectFilesOverlayTheCatalogNotTheUsersFile) {
  testing::TempFolder project;
  ZuntaConfig config = withTeams(
      "[teams.so-minha.roles.a]\n"
      "[teams.feature-completa]\ndescription = 'global'\n[teams.feature-completa.roles.extra]\n");
  // Keeps the order of the list, so the comparisons below cover sorting as well as membership.
  auto ids = [](const std::vector<TeamTemplate>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.id);
    return out;
  };
  std::vector<std::string> sorted = ids(config.sortedTeams());
  EXPECT_EQ(ids(config.teamsForProject(std::nullopt)), sorted);
  EXPECT_EQ(ids(config.teamsForProject(project.path().string())), sorted);  // no file
  // A project file that does not parse is passed over without an exception, and the global list is
  // used.
  project.write(".zunta/teams.toml", "[teams\n");
  EXPECT_EQ(ids(config.teamsForProject(project.path().string())), sorted);  // unparsable

  // One entry per outcome: so-minha hides a team of the user's file, feature-completa changes a
  // catalog team, quebrada is dropped for having no roles, and nova is added.
  project.write(".zunta/teams.toml",
                "[teams.so-minha]\nenabled = false\n"
                "[teams.feature-completa]\ndescription = 'do projeto'\n"
                "[teams.quebrada]\nname = 'sem papéis'\n"
                "[teams.nova.roles.x]\n");
  std::vector<TeamTemplate> forProject = config.teamsForProject(project.path().string());
  std::map<std::string, TeamTemplate> byId;
  for (const auto& t : forProject) byId.emplace(t.id, t);
  EXPECT_FALSE(byId.contains("so-minha"));
  EXPECT_FALSE(byId.contains("quebrada"));
  EXPECT_TRUE(byId.contains("nova"));
  EXPECT_EQ(byId.at("feature-completa").description, "do projeto");
  // The user's extra role is absent, which shows that the catalog's entry was the base.
  EXPECT_EQ(byId.at("feature-completa").roles, ZuntaConfig::load(UserTexts{}).team("feature-completa").roles);
}

}  // namespace
}  // namespace zunta::config
