// Writing team templates back into a teams file.
#include "config/team_templates_writer.h"

#include <gtest/gtest.h>

#include "config/zunta_config.h"
#include "support/support.h"

namespace zunta::config {
namespace {

namespace W = TeamTemplateTOML;

// Sets just the id and a matching name, so the remaining fields keep their defaults and show what
// render() does with them.
TeamRoleDefinition role(std::string id) {
  TeamRoleDefinition r;
  r.id = id;
  r.name = id;
  return r;
}

TEST(TeamTemplateWriter, RendersOnlyWhatDiffersFromTheDefaults) {
  TeamTemplate team{.id = "t", .name = "T", .description = "", .roles = {role("a")}};
  // worktree and the canvas position are written even at their default values, while the empty
  // description and the unset role fields are left out.
  EXPECT_EQ(W::render(team),
            "[teams.t]\nname = \"T\"\n\n[teams.t.roles.a]\nname = \"a\"\nworktree = \"isolated\"\n"
            "canvas_x = 100\ncanvas_y = 100\n");

  TeamRoleDefinition full = role("b");
  full.isOrchestrator = true;
  full.agent = "claude";
  full.provider = "openrouter";
  // An empty model is treated like an unset one, so no model line is expected in the output.
  full.model = "";
  full.compressor = "zip";
  full.worktree = WorktreePolicy::shared;
  full.shareWorktreeWith = "a";
  full.autoStart = false;
  // Positions are written as whole numbers, with halves rounded away from zero: 480.5 becomes 481
  // and -0.5 becomes -1.
  full.canvasX = 480.5;
  full.canvasY = -0.5;
  full.responsibilities = "Fazer";
  team.description = "D";
  team.roles = {full};
  team.edges = {{"b", "a", TeamEdgeKind::handoff}};
  EXPECT_EQ(W::render(team),
            "[teams.t]\nname = \"T\"\ndescription = \"D\"\n\n[teams.t.roles.b]\nname = \"b\"\n"
            "is_orchestrator = true\nagent = \"claude\"\nprovider = \"openrouter\"\ncompressor = \"zip\"\n"
            "worktree = \"shared\"\nshare_worktree_with = \"a\"\nauto_start = false\ncanvas_x = 481\n"
            "canvas_y = -1\nresponsibilities = \"Fazer\"\n\n[[teams.t.edges]]\nfrom = \"b\"\nto = \"a\"\n"
            "kind = \"handoff\"\n");
}

TEST(TeamTemplateWriter, QuotesTextsAndKeys) {
  TeamRoleDefinition r = role("papel um");
  r.name = "diz \"oi\"\\\nfim\t\x01 é";
  // Neither value has an integer form, so each needs a rule: NaN is written as 0, and infinity is
  // clamped to the largest 64-bit integer, which keeps the file valid TOML.
  r.canvasX = std::numeric_limits<double>::quiet_NaN();
  r.canvasY = std::numeric_limits<double>::infinity();
  TeamTemplate team{.id = "minha equipe", .name = "N", .roles = {r}, .edges = {{"papel um", "papel um"}}};
  std::string text = W::render(team);
  // A space is not allowed in a bare TOML key, so such ids must be quoted in each header they
  // appear in.
  EXPECT_NE(text.find("[teams.\"minha equipe\"]\n"), std::string::npos);
  EXPECT_NE(text.find("[teams.\"minha equipe\".roles.\"papel um\"]\n"), std::string::npos);
  EXPECT_NE(text.find("[[teams.\"minha equipe\".edges]]\n"), std::string::npos);
  EXPECT_NE(text.find("name = \"diz \\\"oi\\\"\\\\\\nfim\\t\\u0001 é\"\n"), std::string::npos);
  EXPECT_NE(text.find("canvas_x = 0\ncanvas_y = 9223372036854775807\n"), std::string::npos);
}

// What is written loads back as the same template.
TEST(TeamTemplateWriter, RoundTripsTheCatalogTemplates) {
  ZuntaConfig config = ZuntaConfig::load(UserTexts{});
  std::string text;
  for (const auto& [id, team] : config.teams) text += W::render(team) + "\n";
  UserTexts texts;
  texts.teams = text;
  ZuntaConfig reloaded = ZuntaConfig::load(texts);
  EXPECT_TRUE(reloaded.issues.empty());
  EXPECT_EQ(reloaded.teams, config.teams);
}

TEST(TeamTemplateWriter, RemovesOnlyTheNamedSection) {
  // The section's tables need not be adjacent: roles.b comes after [teams.xy] and must go too. Ids
  // are compared whole, so "xy" survives the removal of "x". The comment above the first header
  // stays, but the one inside the section is removed with it.
  const std::string file =
      "# minhas equipes\n[teams.x]\nname = \"X\"\n\n[teams.x.roles.a]\nname = \"a\"\n# comentário\n\n"
      "[[teams.x.edges]]\nfrom = \"a\"\nto = \"b\"\n\n[teams.xy]\nname = \"XY\"\n\n[teams.x.roles.b]\n"
      "name = \"b\"\n";
  EXPECT_EQ(W::removingSection("x", file), "# minhas equipes\n[teams.xy]\nname = \"XY\"\n");
  EXPECT_EQ(W::removingSection("x", "[teams.x]\nname = \"X\"\n\n\n"), "");
  // Windows line endings in the text that is kept must come through unchanged.
  EXPECT_EQ(W::removingSection("x", "[teams.x]\r\nname = \"X\"\r\n[teams.y]\r\nname = \"Y\"\r\n"),
            "[teams.y]\r\nname = \"Y\"\r\n");
  // other spellings of the same header
  EXPECT_EQ(W::removingSection("x",
                               "  [ teams.\"x\" ]  # velho\nname = \"X\"\n[teams.'x'.roles.a]\nn = 1\n"
                               "[teams.y]\n"),
            "[teams.y]\n");
}

TEST(TeamTemplateWriter, UpsertReplacesOrAppends) {
  testing::TempFolder folder;
  auto file = folder / "sub dir/teams.toml";
  TeamTemplate team{.id = "nova", .name = "Nova", .roles = {role("a")}};
  // Neither the file nor its folder exists yet, so upsert has to create both, and the new file
  // starts without a blank line.
  W::upsert(team, file);
  EXPECT_EQ(testing::readText(file), W::render(team));

  const std::string others =
      "[teams.um]\nname = \"Um\"\n\n[teams.um.roles.r]\nname = \"r\"\n\n[teams.dois]\n"
      "name = \"Dois\"\n\n[teams.dois.roles.r]\nname = \"r\"\n\n\n";
  testing::writeText(file, others);
  W::upsert(team, file);
  std::string written = testing::readText(file);
  // The old text ends in three newlines. Cutting two and adding one leaves exactly one blank line
  // before the new section.
  EXPECT_EQ(written, others.substr(0, others.size() - 2) + "\n" + W::render(team));

  team.name = "Nova 2";
  W::upsert(team, file);
  std::string replaced = testing::readText(file);
  // Same layout as after the first write, so repeated saves do not pile up blank lines.
  EXPECT_EQ(replaced, others.substr(0, others.size() - 2) + "\n" + W::render(team));

  UserTexts texts;
  texts.teams = replaced;
  ZuntaConfig config = ZuntaConfig::load(texts);
  EXPECT_EQ(config.teams.at("nova").name, "Nova 2");
  EXPECT_EQ(config.teams.at("um").name, "Um");

  TeamTemplate spaced{.id = "minha equipe", .name = "M", .roles = {role("a")}};
  W::upsert(spaced, file);
  // The second call must recognise the quoted header written by the first; otherwise the section
  // would appear twice and the first and last positions below would differ.
  W::upsert(spaced, file);
  std::string twice = testing::readText(file);
  EXPECT_EQ(twice.find("[teams.\"minha equipe\"]"), twice.rfind("[teams.\"minha equipe\"]"));
}

TEST(TeamTemplateWriter, UpsertKeepsAFileItCannotRead) {
  testing::TempFolder folder;
  auto file = folder / "teams.toml";
  // The bytes FF FE are not valid UTF-8, which TOML requires. upsert must throw before it writes
  // anything, so that the user's file stays as it was, byte for byte.
  const std::string binary = "[teams.a]\nname = \"\xff\xfe\"\n";
  testing::writeText(file, binary);
  EXPECT_ANY_THROW(W::upsert(TeamTemplate{.id = "b", .name = "B", .roles = {role("r")}}, file));
  EXPECT_EQ(testing::readText(file), binary);
}

}  // namespace
}  // namespace zunta::config
