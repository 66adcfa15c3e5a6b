// The context document and the team-mode prompt, rendered from rows built here.
#include "teams/team_context.h"

#include <gtest/gtest.h>

#include "foundation/executable_locator.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/team_records.h"
#include "support/support.h"

namespace zunta::teams {
namespace {

namespace fs = std::filesystem;
using store::Session;

// Builds sessions, edges and a team in memory and compares the Portuguese text and the file names
// that TeamContext derives from them. The fixture's tests need neither disk nor git: they take a
// plain row from `member`, change the fields the case is about, and render it. The TeamContextFile
// tests at the end write the document into real folders, two of them linked worktrees of one
// repository. Expected texts are spelled out in full, so a change of wording in TeamContext has to
// be made here too.
class TeamContextRender : public ::testing::Test {
 protected:
  // The name ("nome de Revisor") differs from the role title ("Revisor") on purpose: the expected
  // texts hold only titles, so a document that fell back to the name would fail. Each id gets a
  // worktree path of its own; tests that want a shared folder overwrite it.
  Session member(const std::string& id, const std::string& title, const std::string& agent = "shell") {
    Session s = Session::create(store::NewSession{.id = id,
                                                  .projectId = "p",
                                                  .name = "nome de " + title,
                                                  .agent = agent,
                                                  .worktreePath = "/w/" + id,
                                                  .tmuxName = "zunta_" + id.substr(0, 8)});
    s.teamId = team.id;
    s.roleTitle = title;
    return s;
  }
  // The id joins both ends in order, so a pair of edges running opposite ways between two members
  // stays distinct; two edges with the same ends and direction would get the same id.
  store::TeamEdgeRecord edge(const Session& from, const Session& to, store::TeamEdgeKind kind) {
    store::TeamEdgeRecord e;
    e.id = "e-" + from.id + to.id;
    e.teamId = team.id;
    e.fromSessionId = from.id;
    e.toSessionId = to.id;
    e.kind = kind;
    return e;
  }
  std::string render(const Session& reader, const std::vector<Session>& members,
                     const std::vector<store::TeamEdgeRecord>& edges = {}) {
    return TeamContext::renderMarkdown(reader, team, members, edges, config);
  }

  // No user texts go in, so labels such as "Claude Code" and "OpenRouter" in the expected
  // documents do not come from a user's own configuration.
  config::ZuntaConfig config = config::ZuntaConfig::load(config::UserTexts{});
  // Headings, commands and file names show the first eight characters of this id, "7eam0001",
  // without the "-aaaa". Tests may change the team freely, since gtest builds a new fixture for
  // each.
  store::TeamRecord team =
      store::TeamRecord::create("7eam0001-aaaa", "p", "Loja", std::string("Vender mais"), std::nullopt, {});
};

TEST_F(TeamContextRender, LoneOrchestratorDocumentWholeText) {
  Session boss = member("0rch0001-x", "Orquestrador", "claude");
  // The flag accounts for the second "Orquestrador" in the session line: the first is the role
  // title, and a specialist's line shows the title alone, as "(Revisor)" does in the next test.
  boss.isOrchestrator = true;
  boss.provider = "openrouter";
  boss.model = "z-ai/glm-5.3";
  boss.branch = "zunta/orq-0rch";
  boss.responsibilities = "Coordenar";
  // The reader is in the member list itself, yet the document says nobody else is connected: a
  // session is not listed among its own colleagues. Comparing the whole text also fixes the blank
  // lines between sections and the newline at the end.
  EXPECT_EQ(
      render(boss, {boss}),
      "# Equipe: Loja (7eam0001)\n"
      "\n"
      "**Objetivo geral:** Vender mais\n"
      "\n"
      "## Seu papel nesta equipe\n"
      "- **Sessão:** `0rch0001` (Orquestrador — Orquestrador)\n"
      "- **Runtime:** Claude Code · OpenRouter · z-ai/glm-5.3\n"
      "- **Worktree:** `/w/0rch0001-x` (branch `zunta/orq-0rch`)\n"
      "- **Responsabilidades:** Coordenar\n"
      "\n"
      "## Membros conectados\n"
      "_Nenhum outro membro conectado no momento._\n"
      "\n"
      "## Como coordenar a equipe\n"
      "Você tem o servidor MCP `zunta-team` disponível (`team_list_members`, `team_spawn_member`, "
      "`team_delegate`, `team_read_output`, `team_stop_member`).\n"
      "Você também pode usar os comandos CLI do Zunta no terminal:\n"
      "- `zunta team show 7eam0001` — ver membros, papéis e estados\n"
      "- `zunta team delegate <id-ou-papel> \"<tarefa>\" --team 7eam0001` — delegar tarefa para um membro\n"
      "- `zunta team add 7eam0001 --role \"<papel>\" --agent <agente> --provider <provider> --model "
      "<modelo> --responsibilities \"<escopo>\" --prompt \"<tarefa>\"` — criar novo especialista na "
      "equipe\n"
      "- `zunta team output <id-ou-papel> --team 7eam0001` — ler últimas linhas do terminal de outro "
      "membro\n");
}

TEST_F(TeamContextRender, SpecialistSeesTheOthersWithTheirEdgesInEdgeOrder) {
  Session boss = member("0rch0001-x", "Orquestrador", "claude");
  boss.isOrchestrator = true;
  boss.branch = "zunta/orq";
  boss.responsibilities = "Coordenar";
  boss.status = store::SessionStatus::stopped;
  // Left without branch, provider, model and responsibilities, to show what the reader's own part
  // does then: the branch and responsibilities disappear, while the runtime reads "Conta do agente
  // · padrão".
  Session reader = member("rev00001-x", "Revisor");
  Session sharer = member("imp00001-x", "Implementador");
  // With a source session set, the member's line ends in "worktree compartilhado" in place of its
  // branch, even though the branch is filled in.
  sharer.worktreeSourceId = boss.id;
  sharer.branch = "zunta/orq";
  sharer.provider = "openrouter";
  sharer.model = "m1";
  sharer.status = store::SessionStatus::working;
  const std::string text = render(
      reader, {boss, reader, sharer},
      {edge(reader, boss, store::TeamEdgeKind::delegate), edge(boss, reader, store::TeamEdgeKind::sequence),
       edge(boss, sharer, store::TeamEdgeKind::handoff)});
  // Arrows are seen from the reader: its edge to the boss gives "→ delegate", the one coming back
  // "← sequence". The third edge runs between the two others, so the sharer's line has no
  // brackets. The fragment is matched in one piece, which also proves that nothing stands between
  // these lines, such as a responsibilities line for the sharer or the MCP paragraph the claude
  // orchestrator gets above.
  EXPECT_NE(
      text.find("- **Sessão:** `rev00001` (Revisor)\n"
                "- **Runtime:** Terminal · Conta do agente · padrão\n"
                "- **Worktree:** `/w/rev00001-x`\n"
                "\n## Membros conectados\n"
                "- **`0rch0001` Orquestrador** (Orquestrador) [→ delegate, ← sequence]: `Claude Code` · "
                "`padrão` · `padrão` — estado: `parado` — zunta/orq\n"
                "  Responsabilidade: Coordenar\n"
                "- **`imp00001` Implementador**: `Terminal` · `OpenRouter` · `m1` — estado: `trabalhando` — "
                "worktree compartilhado\n"
                "\n## Como coordenar a equipe\n"
                "Você também pode usar os comandos CLI do Zunta no terminal:\n"),
      std::string::npos)
      << text;
}

TEST_F(TeamContextRender, NoGoalMeansTheRoleHeadingFollowsTheTitle) {
  // An absent goal and an empty one must render alike, with neither a goal line nor an extra blank
  // line left behind.
  for (std::optional<std::string> goal : {std::optional<std::string>(), std::optional<std::string>("")}) {
    team.goal = goal;
    Session reader = member("rev00001-x", "Revisor");
    EXPECT_TRUE(
        render(reader, {reader}).starts_with("# Equipe: Loja (7eam0001)\n\n## Seu papel nesta equipe\n- **"));
  }
}

TEST_F(TeamContextRender, TeamModePrompt) {
  Session boss = member("0rch0001-x", "Orquestrador");
  boss.isOrchestrator = true;
  Session specialist = member("rev00001-x", "Revisor");
  specialist.responsibilities = "Revisar";
  // Expected for the orchestrator when no document path is given: the prompt itself says how to
  // coordinate.
  const std::string coordinate =
      "Analise o objetivo e coordene a equipe ativamente: envie tarefas concretas aos especialistas "
      "conectados "
      "usando `team_delegate` (ou `zunta team delegate`), acompanhe a execução com `team_read_output` (ou "
      "`zunta team output`) e consolide os resultados.";
  // Expected when there is a document path, for the orchestrator as well as for a specialist: the
  // reader is sent to the file.
  const std::string consult =
      "Consulte o arquivo `.zunta/team-7eam0001.md` para ver os membros conectados, providers/modelos e "
      "comandos "
      "de coordenação da equipe.";
  // The three cases cover an absent, a blank and a padded base prompt. " \n " counts as no task,
  // so no "Tarefa:" part follows, and "\n  corrigir o login \n" is trimmed before it is appended.
  // The task comes last, after the role, the goal and the advice.
  struct Case {
    std::optional<std::string> base;
    Session who;
    std::optional<std::string> path;
    std::string expected;
  } cases[] = {
      {std::nullopt, specialist, ".zunta/team-7eam0001.md",
       "[Modo Equipe · Loja] Seu papel: Revisor. Objetivo geral: Vender mais.\n\nSuas "
       "responsabilidades:\nRevisar"
       "\n\n" +
           consult},
      {" \n ", boss, std::nullopt,
       "[Modo Equipe · Loja] Seu papel: Orquestrador (Orquestrador). Objetivo geral: Vender mais.\n\n" +
           coordinate},
      {"\n  corrigir o login \n", boss, ".zunta/team-7eam0001.md",
       "[Modo Equipe · Loja] Seu papel: Orquestrador (Orquestrador). Objetivo geral: Vender mais.\n\n" +
           consult + "\n\nTarefa:\ncorrigir o login"},
  };
  // The path goes in as text and comes back inside the prompt unchanged; the sessions were never
  // written to disk.
  for (const Case& c : cases) EXPECT_EQ(TeamContext::enrichedPrompt(c.base, c.who, team, c.path), c.expected);
}

TEST_F(TeamContextRender, AMemberInAFolderAnEarlierMemberUsesGetsAFileOfItsOwn) {
  Session first = member("aaaa0001-x", "A");
  Session second = member("bbbb0001-x", "B");
  Session elsewhere = member("cccc0001-x", "C");
  // Only the second member shares a folder, so only its file needs the session's short id to avoid
  // overwriting the first one's. The third may repeat the plain team name because its file lies in
  // another folder.
  second.worktreePath = first.worktreePath;
  const std::vector<Session> members{first, second, elsewhere};
  EXPECT_EQ(TeamContext::relativePath(first, members), ".zunta/team-7eam0001.md");
  EXPECT_EQ(TeamContext::relativePath(second, members), ".zunta/team-7eam0001-bbbb0001.md");
  EXPECT_EQ(TeamContext::relativePath(elsewhere, members), ".zunta/team-7eam0001.md");
}

// The name never follows the order of the list (orchestrators first): the member that had the folder
// first keeps the team's name, whoever joins it later and however the list is ordered.
TEST_F(TeamContextRender, TheFolderKeepsItsFirstMembersDocumentWhoeverJoinsLater) {
  // Creation times are set by hand, one millisecond apart, so the result does not hang on how fast
  // the test creates its sessions.
  const auto earlier = store::TimePoint{} + std::chrono::hours(1);
  const auto later = earlier + std::chrono::milliseconds(1);
  Session running = member("ffff0001-x", "Dev");
  running.createdAt = earlier;
  // An orchestrator added afterwards in the running member's worktree.
  Session sharer = member("0000aaaa-x", "O2");
  // As an orchestrator it stands first in the lists below, and its id "0000aaaa" also sorts before
  // "ffff0001". Neither list order nor id order would therefore pick the running member; the
  // expected names need another rule.
  sharer.isOrchestrator = true;
  sharer.createdAt = later;
  sharer.worktreePath = running.worktreePath;
  sharer.worktreeSourceId = running.id;
  // In a folder outside git nobody owns a worktree: the one that came first keeps the name.
  Session latecomer = member("0000bbbb-x", "O3");
  latecomer.isOrchestrator = true;
  latecomer.createdAt = later;
  // No worktree source is set here, unlike for the sharer, so creation time is what separates the
  // two members of this folder.
  latecomer.worktreePath = running.worktreePath;
  // A sharer keeps its own name even when it is the oldest in the folder.
  Session oldSharer = sharer;
  // An hour older than the running member, so by age alone it would take the plain name; having a
  // worktree source has to outweigh age.
  oldSharer.createdAt = store::TimePoint{};
  // Each pair is asked from both sides, since the two answers must differ: if both members got the
  // plain name, one would overwrite the other's document.
  struct Case {
    std::vector<Session> members;
    Session reader;
    std::string path;
  } cases[] = {
      {{sharer, running}, running, ".zunta/team-7eam0001.md"},
      {{sharer, running}, sharer, ".zunta/team-7eam0001-0000aaaa.md"},
      {{latecomer, running}, running, ".zunta/team-7eam0001.md"},
      {{latecomer, running}, latecomer, ".zunta/team-7eam0001-0000bbbb.md"},
      {{oldSharer, running}, running, ".zunta/team-7eam0001.md"},
      {{oldSharer, running}, oldSharer, ".zunta/team-7eam0001-0000aaaa.md"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TeamContext::relativePath(c.reader, c.members), c.path) << c.reader.roleTitle.value_or("");
}

// Written into a linked worktree, the exclude line lands once in the main repository's shared file.
TEST(TeamContextFile, WritesTheDocumentAndKeepsTheFolderOutOfGit) {
  zunta::testing::TempFolder folder;
  zunta::testing::GitRepository repository(folder / "repo");
  // The last line has no newline at its end. The writer has to add one before its own lines, or
  // "*.log" and the comment after it would run together and the user's pattern would be lost.
  zunta::testing::writeText(repository.path() / ".git" / "info" / "exclude", "# git ls-files\n*.log");
  std::vector<Session> members;
  for (const char* name : {"um", "dois"}) {
    const fs::path worktree = folder / name;
    // Linked worktrees have separate folders and branches but use the main repository's
    // info/exclude, so the second write finds the lines the first one left.
    repository.git({"worktree", "add", "-q", "-b", std::string(name), worktree.string()});
    Session s = Session::create(store::NewSession{.id = std::string(name) + "-0000000",
                                                  .name = name,
                                                  .agent = "shell",
                                                  .worktreePath = worktree.string()});
    s.teamId = "7eam0001-aaaa";
    members.push_back(s);
  }
  const auto team = store::TeamRecord::create("7eam0001-aaaa", "p", "Loja", std::nullopt, std::nullopt, {});
  const auto config = config::ZuntaConfig::load(config::UserTexts{});
  const auto git = zunta::testing::gitDriver();
  for (const Session& s : members) {
    auto written = TeamContext::writeContextFile(s, team, members, {}, config, git);
    ASSERT_TRUE(written);
    // Both members get the plain team name, each in its own worktree, because they share no
    // folder.
    EXPECT_EQ(*written, fs::path(s.worktreePath) / ".zunta/team-7eam0001.md");
    EXPECT_EQ(zunta::testing::readText(*written), TeamContext::renderMarkdown(s, team, members, {}, config));
    EXPECT_EQ(repository.git({"status", "--porcelain"}, true).out, "") << s.worktreePath;
  }
  // After two writes the block is there once, below the user's lines, which are kept as they were.
  EXPECT_EQ(zunta::testing::readText(repository.path() / ".git" / "info" / "exclude"),
            "# git ls-files\n*.log\n# Arquivos de repasse do Zunta\n.zunta/\n");
}

TEST(TeamContextFile, AFolderThatCannotHoldTheDocumentGivesNothing) {
  zunta::testing::TempFolder folder;
  // A regular file takes the name of the folder the document needs, so that folder cannot be
  // created.
  zunta::testing::writeText(folder / "w" / ".zunta", "a file where the folder would go");
  Session s = Session::create(
      store::NewSession{.id = "s-1", .name = "s", .agent = "shell", .worktreePath = (folder / "w").string()});
  s.teamId = "t";
  const auto team = store::TeamRecord::create("t", "p", "Loja", std::nullopt, std::nullopt, {});
  // The failure comes back as an empty result, not as an exception, so a caller has to check
  // before using the path. No git driver is passed, which leaves the blocked folder as the thing
  // under test.
  EXPECT_FALSE(TeamContext::writeContextFile(s, team, {s}, {}, config::ZuntaConfig::load(config::UserTexts{}),
                                             std::nullopt));
}

}  // namespace
}  // namespace zunta::teams
