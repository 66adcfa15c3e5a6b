// `team templates`, `team new`, `team ls` and `team show`, and the documents and prompts a new team's
// members get.
#include <nlohmann/json.hpp>
#include <thread>

#include "team_commands_fixture.h"

namespace zunta::testing {
namespace {

using nlohmann::json;

// Runs the `team` commands against a sandboxed repository and checks what they print, which rows
// they store and which files and prompts the members receive. Each test reads the team's short id
// from the start of the `team new` output, turns it into the full id with teamId and uses that to
// look up members and database rows. Because ids and branches differ on each run, expected texts
// are assembled from values read back, while the fixed wording is compared exactly. Agents
// declared through declareAgents must exist before a team that uses them is made.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    // A last line without a newline is kept, and a final newline adds no empty entry: "a\nb\n" and
    // "a\nb" both give two lines. Blank lines in the middle stay as empty strings, so the size
    // checks in the tests count them too.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Returns the names as a set, so comparisons ignore field order but fail on a missing field as
// well as an extra one. Adding a field to the JSON output therefore means updating the expected
// sets below.
std::set<std::string> keys(const json& object) {
  std::set<std::string> names;
  for (const auto& [key, value] : object.items()) names.insert(key);
  return names;
}

TEST_F(TeamCommands, TemplatesListTheCatalogAndMarkTheUsersOwn) {
  // Four lines are the header and three built-in templates. The id column is as wide as the
  // longest id plus two spaces: `pipeline-sequencial` has 19 characters, so the next column starts
  // after 21, which is where the padding of the shorter ids ends as well.
  auto listed = lines(ok({"team", "templates"}));
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_TRUE(listed[0].starts_with("ID "));
  EXPECT_TRUE(listed[1].starts_with(
      "feature-completa     Feature completa     Orquestrador, Implementador, Revisor  "));
  EXPECT_TRUE(listed[2].starts_with("pipeline-sequencial  "));
  EXPECT_TRUE(listed[3].starts_with("revisao-paralela     "));

  // The user's template is added between two runs of the command, so the second listing has to
  // pick it up from the configuration folder and show it beside the built-in ones.
  writeText(
      sandbox.configDir() / "teams.toml",
      "[teams.meu]\nname = \"Aaa meu\"\n[teams.meu.roles.a]\nname = \"Único\"\nis_orchestrator = true\n");
  listed = lines(ok({"team", "templates"}));
  ASSERT_EQ(listed.size(), 5u);
  // The star marks the template as the user's own and counts towards the width of the id column.
  // The row comes straight after the header, ahead of Feature completa, and the dash fills the
  // last column, for which the TOML sets nothing.
  EXPECT_EQ(listed[1], "meu *                Aaa meu              Único                                 -");
}

TEST_F(TeamCommands, NewFromTemplateListShowAndTheMembersDocuments) {
  declareAgents({{"fake", "wait"}});
  // `--no-start` keeps the agents from being launched, so each member is reliably `parado` here
  // and `stopped` in the JSON. A started team could change state between the commands below.
  const std::string made =
      ok({"team", "new", "-t", "feature-completa", "-g", "objetivo", "--no-start", "-a", "fake"});
  const auto out = lines(made);
  ASSERT_EQ(out.size(), 4u) << made;
  const std::string team8 = out[0].substr(0, 8);
  const std::string team = teamId(team8);
  EXPECT_EQ(out[0], team8 + "  Feature completa  (3 nós)");
  // Members are looked up by the role's key in the template, such as `reviewer`, not by the
  // displayed name `Revisor`.
  const std::string lead = memberId(team, "orchestrator"), reviewer = memberId(team, "reviewer"),
                    implementer = memberId(team, "implementer");
  EXPECT_EQ(out[1], "  " + lead.substr(0, 8) + "  Orquestrador · fake · parado");
  // The reviewer is printed before the implementer, although the catalog row names Implementador
  // before Revisor. The member indexes used on the JSON further down rely on the order printed
  // here.
  EXPECT_EQ(out[2], "  " + reviewer.substr(0, 8) + "  Revisor · fake · parado");
  EXPECT_EQ(out[3], "  " + implementer.substr(0, 8) + "  Implementador · fake · parado");

  const json shown = json::parse(ok({"team", "show", team8, "--json"}));
  EXPECT_EQ(keys(shown), (std::set<std::string>{"team", "members", "edges"}));
  EXPECT_EQ(shown["team"], (json{{"id", team}, {"name", "Feature completa"}, {"goal", "objetivo"}}));
  ASSERT_EQ(shown["members"].size(), 3u);
  const json& first = shown["members"][0];
  EXPECT_EQ(keys(first),
            (std::set<std::string>{"id", "shortId", "role", "isOrchestrator", "agent", "provider", "model",
                                   "status", "sharedWorktree", "worktree"}));
  EXPECT_EQ(first["id"], lead);
  EXPECT_EQ(first["role"], "Orquestrador");
  EXPECT_EQ(first["isOrchestrator"], true);
  // The JSON carries the raw values, `default` and an empty model. The members' documents show the
  // same two settings in words, as `Conta do agente` and `padrão`.
  EXPECT_EQ(first["provider"], "default");
  EXPECT_EQ(first["model"], "");
  EXPECT_EQ(first["status"], "stopped");
  EXPECT_EQ(shown["members"][2]["sharedWorktree"], true);
  // The implementer shares the orchestrator's folder instead of getting its own, so both report
  // the same path. That is also why its entry in the documents says `worktree compartilhado` where
  // the others name a branch.
  EXPECT_EQ(shown["members"][2]["worktree"], first["worktree"]);
  // The three edges are orchestrator to reviewer and orchestrator to implementer, both `delegate`,
  // and implementer to reviewer, the `handoff`. The arrows in the documents below are these edges
  // seen from each reader's side.
  ASSERT_EQ(shown["edges"].size(), 3u);
  EXPECT_EQ(keys(shown["edges"][2]), (std::set<std::string>{"id", "from", "to", "kind"}));
  EXPECT_EQ(shown["edges"][2]["kind"], "handoff");

  const auto table = lines(ok({"team", "ls"}));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0], "ID        PROJETO  NÓS  NOME              OBJETIVO");
  EXPECT_EQ(table[1], team8 + "  loja     3    Feature completa  objetivo");
  // `team` without a subcommand has to print exactly what `team ls` prints.
  EXPECT_EQ(ok({"team"}), ok({"team", "ls"}));
  const json listed = json::parse(ok({"team", "ls", "--json"}));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(keys(listed[0]), (std::set<std::string>{"createdAt", "goal", "id", "name", "projectId",
                                                    "templateId", "updatedAt"}));
  EXPECT_EQ(listed[0]["templateId"], "feature-completa");

  // The documents, as each member's agent reads them.
  const std::string leadTree = field(lead, "worktreePath"), reviewerTree = field(reviewer, "worktreePath");
  // Both documents end with this same block. The team's short id is already filled in, so an agent
  // can copy the commands, while the parts in angle brackets are left for it to replace.
  const std::string commands =
      "\n## Como coordenar a equipe\n"
      "Você também pode usar os comandos CLI do Zunta no terminal:\n"
      "- `zunta team show " +
      team8 +
      "` — ver membros, papéis e estados\n"
      "- `zunta team delegate <id-ou-papel> \"<tarefa>\" --team " +
      team8 +
      "` — delegar tarefa para um membro\n"
      "- `zunta team add " +
      team8 +
      " --role \"<papel>\" --agent <agente> --provider <provider> --model <modelo> "
      "--responsibilities \"<escopo>\" --prompt \"<tarefa>\"` — criar novo especialista na equipe\n"
      "- `zunta team output <id-ou-papel> --team " +
      team8 + "` — ler últimas linhas do terminal de outro membro\n";
  const std::string leadResponsibilities =
      "Planejar a arquitetura da tarefa, dividir subtarefas, delegar aos especialistas da equipe e "
      "consolidar o "
      "resultado final.";
  const std::string reviewerResponsibilities =
      "Revisar código, rodar testes, apontar regressões, falhas de segurança e sugerir melhorias.";
  const std::string implementerResponsibilities =
      "Implementar as mudanças de código solicitadas pelo orquestrador seguindo os padrões do repositório.";
  const std::string leadBranch = field(lead, "branch"), reviewerBranch = field(reviewer, "branch");
  // The reviewer only receives work, so both its connections point inwards: `← delegate` from the
  // orchestrator and `← handoff` from the implementer. The whole text is compared, so any change
  // of wording, spacing or member order in the document has to be repeated here.
  EXPECT_EQ(readText(fs::path(reviewerTree) / (".zunta/team-" + team8 + ".md")),
            "# Equipe: Feature completa (" + team8 +
                ")\n\n**Objetivo geral:** objetivo\n\n"
                "## Seu papel nesta equipe\n"
                "- **Sessão:** `" +
                reviewer.substr(0, 8) +
                "` (Revisor)\n"
                "- **Runtime:** Fake fake · Conta do agente · padrão\n"
                "- **Worktree:** `" +
                reviewerTree + "` (branch `" + reviewerBranch +
                "`)\n"
                "- **Responsabilidades:** " +
                reviewerResponsibilities +
                "\n"
                "\n## Membros conectados\n"
                "- **`" +
                lead.substr(0, 8) +
                "` Orquestrador** (Orquestrador) [← delegate]: `Fake fake` · `padrão` · "
                "`padrão` — estado: `parado` — " +
                leadBranch +
                "\n"
                "  Responsabilidade: " +
                leadResponsibilities +
                "\n"
                "- **`" +
                implementer.substr(0, 8) +
                "` Implementador** [← handoff]: `Fake fake` · `padrão` · `padrão` — "
                "estado: `parado` — worktree compartilhado\n"
                "  Responsabilidade: " +
                implementerResponsibilities + "\n" + commands);
  // Seen from the orchestrator, the same `delegate` edges point outwards. The handoff between the
  // other two members does not appear, since a document lists only the edges that touch its
  // reader. The role is written twice in the session line because the role's name and the
  // orchestrator mark happen to be the same word.
  EXPECT_EQ(readText(fs::path(leadTree) / (".zunta/team-" + team8 + ".md")),
            "# Equipe: Feature completa (" + team8 +
                ")\n\n**Objetivo geral:** objetivo\n\n"
                "## Seu papel nesta equipe\n"
                "- **Sessão:** `" +
                lead.substr(0, 8) +
                "` (Orquestrador — Orquestrador)\n"
                "- **Runtime:** Fake fake · Conta do agente · padrão\n"
                "- **Worktree:** `" +
                leadTree + "` (branch `" + leadBranch +
                "`)\n"
                "- **Responsabilidades:** " +
                leadResponsibilities +
                "\n"
                "\n## Membros conectados\n"
                "- **`" +
                reviewer.substr(0, 8) +
                "` Revisor** [→ delegate]: `Fake fake` · `padrão` · `padrão` — "
                "estado: `parado` — " +
                reviewerBranch +
                "\n"
                "  Responsabilidade: " +
                reviewerResponsibilities +
                "\n"
                "- **`" +
                implementer.substr(0, 8) +
                "` Implementador** [→ delegate]: `Fake fake` · `padrão` · `padrão` — "
                "estado: `parado` — worktree compartilhado\n"
                "  Responsabilidade: " +
                implementerResponsibilities + "\n" + commands);
  // The implementer works in the orchestrator's folder and has a document of its own there.
  EXPECT_NE(readText(fs::path(leadTree) / (".zunta/team-" + team8 + "-" + implementer.substr(0, 8) + ".md"))
                .find("- **Sessão:** `" + implementer.substr(0, 8) + "` (Implementador)\n"),
            std::string::npos);
  // The documents were just read from this worktree, so an empty status means git does not report
  // them as untracked. Otherwise they would turn up among an agent's own changes.
  EXPECT_EQ(repo.git({"-C", leadTree, "status", "--porcelain"}).out, "");
}

TEST_F(TeamCommands, ALoneOrchestratorStartsWithTheTeamModePrompt) {
  const fs::path recorded = sandbox.root() / "prompt.txt";
  // The fake agent's script stores the prompt it was given in a file outside the repository and
  // then waits, so the session stays alive while the test reads the file.
  declareAgents({{"fake", "prompt " + recorded.string() + "\nwait"}});
  const auto out = lines(ok({"team", "new", "-a", "fake", "-g", "vender mais"}));
  ASSERT_EQ(out.size(), 2u);
  const std::string team8 = out[0].substr(0, 8);
  // Without `-t` the team takes its name from the project, `loja`, and has the orchestrator as its
  // single member.
  EXPECT_EQ(out[0], team8 + "  Equipe loja  (1 nós)");
  // its pane may already have reported the agent at work
  EXPECT_TRUE(out[1].ends_with("  Orquestrador · fake · iniciando") ||
              out[1].ends_with("  Orquestrador · fake · trabalhando"))
      << out[1];
  // The agent starts in the background after `team new` has returned, so the file has to be waited
  // for. The goal then appears twice in the prompt, as the general objective and as the task
  // itself.
  ASSERT_TRUE(eventually([&] { return fs::exists(recorded); }));
  EXPECT_EQ(
      readText(recorded),
      "[Modo Equipe · Equipe loja] Seu papel: Orquestrador (Orquestrador). Objetivo geral: vender mais.\n\n"
      "Suas responsabilidades:\nCoordenar os especialistas da equipe e consolidar o resultado.\n\n"
      "Consulte o arquivo `.zunta/team-" +
          team8 +
          ".md` para ver os membros conectados, providers/modelos e "
          "comandos de coordenação da equipe.\n\nTarefa:\nvender mais");
}

TEST_F(TeamCommands, RolesTakeTheGivenAgentBeforeTheProjectsDefault) {
  declareAgents({{"fake", "wait"}, {"outro", "wait"}});
  ASSERT_EQ(zunta({"projects", "set", ".", "--agent", "outro"}).status, 0);
  const struct {
    std::vector<std::string> args;
    std::string agent;
  } cases[] = {
      {{"team", "new", "-t", "revisao-paralela", "--no-start", "-a", "fake"}, "fake"},
      {{"team", "new", "-t", "revisao-paralela", "--no-start"}, "outro"},
      {{"team", "new", "--no-start", "-a", "fake"}, "fake"},
      {{"team", "new", "--no-start"}, "outro"},
  };
  for (const auto& c : cases) {
    const auto out = lines(ok(c.args));
    ASSERT_GE(out.size(), 2u);
    const std::string team = teamId(out[0].substr(0, 8));
    // DISTINCT reduces the members to the agents in use, so one name means that all roles took the
    // same agent. A mixed team would give a list such as `fake,outro` and fail. Filtering by team
    // keeps out the members made in earlier rounds.
    EXPECT_EQ(sandbox.sql("SELECT group_concat(DISTINCT agent) FROM session WHERE teamId = ?", team), c.agent)
        << c.args.size();
  }
}

// The plain terminal would run what the team types for a role (its prompt, the goal, the context
// file's name) as commands: no role takes it, and nothing is made.
TEST_F(TeamCommands, NoRoleRunsOnThePlainTerminal) {
  declareAgents({{"fake", "wait"}});
  writeText(sandbox.configDir() / "teams.toml",
            "[teams.terminal]\nname = \"Com terminal\"\n[teams.terminal.roles.lead]\nname = \"Líder\"\n"
            "is_orchestrator = true\nagent = \"shell\"\n");
  const std::string refusal = "o que a equipe digita para ";
  const struct {
    std::vector<std::string> args;
    std::string role;
  } cases[] = {
      {{"team", "new", "-a", "shell", "-g", "objetivo $(touch PWN) fim"}, "Orquestrador"},
      {{"team", "new", "-t", "feature-completa", "-a", "shell", "-g", "objetivo $(touch PWN) fim"},
       "Orquestrador"},
      {{"team", "new", "-t", "terminal", "-g", "objetivo $(touch PWN) fim"}, "Líder"},
  };
  for (const auto& c : cases) {
    const auto refused = zunta(c.args);
    EXPECT_EQ(refused.status, 1) << c.args[3];
    EXPECT_EQ(refused.err, "Error: O agente shell é um terminal simples: " + refusal + c.role +
                               " seria executado como comando. Escolha um agente de IA para esse papel.\n");
  }
  EXPECT_EQ(sql("SELECT COUNT(*) FROM team WHERE ? = ?", "1"), "0");
  EXPECT_EQ(sql("SELECT COUNT(*) FROM session WHERE ? = ?", "1"), "0");

  // Adding a member to an existing team is a second way in, so it is tried as well, on a team
  // whose only member uses an accepted agent.
  const std::string team8 = ok({"team", "new", "--no-start", "-a", "fake", "-g", "objetivo"}).substr(0, 8);
  const auto added =
      zunta({"team", "add", team8, "--role", "Terminal", "-a", "shell", "--prompt", "ls $(touch PWN)"});
  EXPECT_EQ(added.status, 1);
  EXPECT_NE(added.err.find(refusal + "Terminal seria executado"), std::string::npos) << added.err;
  // Only the orchestrator is counted: the refused member must leave no session row behind.
  EXPECT_EQ(sql("SELECT COUNT(*) FROM session WHERE teamId = ?", teamId(team8)), "1");
  // A file that must not appear cannot be polled for, so the test allows a fixed time for a stray
  // command to run before it looks.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(fs::exists(repo.path() / "PWN"));
}

TEST_F(TeamCommands, ListingsAndErrorsWithoutTeams) {
  EXPECT_EQ(ok({"team", "ls"}),
            "Nenhuma equipe. Crie com: zunta team new -t feature-completa -g \"objetivo\"\n");
  // With no teams the JSON form still prints an empty array, not the hint in words, so a program
  // reading it can always parse the result.
  EXPECT_EQ(ok({"team", "ls", "--json"}), "[]\n");
  auto unknown = zunta({"team", "new", "-t", "nada"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err, "Error: Equipe desconhecida: nada\n");
  EXPECT_EQ(unknown.out, "");
  // The refused template leaves no team, yet the repository is found in the project table under
  // the name `loja`.
  EXPECT_EQ(sql("SELECT name FROM project WHERE path = ?", repo.path().string()), "loja");
  auto missing = zunta({"team", "show", "nada"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Não encontrado: equipe nada\n");
}

}  // namespace
}  // namespace zunta::testing
