// Members added to a running team, dependents released by a finished turn with their handoff, tasks
// delegated from a member's pane, edges joined and removed, and the whole team stopped, started and
// deleted, all as a user runs the commands.
#include <sstream>

#include "team_commands_fixture.h"

namespace zunta::testing {
namespace {

class TeamMembersCommands : public TeamCommands {
 protected:
  // `team new` with the agent; answers the team's short id and waits for the orchestrator's agent.
  std::string newTeam(const std::string& agent) {
    // The output starts with the team's short id, from which the full id is looked up. Waiting for
    // "working" before returning means that later commands find the orchestrator already started.
    const std::string out = ok({"team", "new", "-a", agent, "-g", "objetivo"});
    team8 = out.substr(0, 8);
    team = teamId(team8);
    lead = memberId(team, "orchestrator");
    EXPECT_TRUE(becomes(lead, "working")) << status(lead);
    return team8;
  }

  // Filled by `newTeam`. The test that makes its team with `--no-start` sets the two team ids
  // itself and leaves `lead` empty.
  std::string team8, team, lead;
};

TEST_F(TeamMembersCommands, AFinishedTurnStartsTheDependentsAndHandsOverAcrossTheHandoffEdge) {
  // The `read` step holds the orchestrator's turn open until a message is typed, which leaves time
  // to add members while it still works. Only then does it touch novo.txt and report the end of
  // the turn, and that report needs the hooks turned on.
  declareAgents({{"lead", "banner\nread\ntouch novo.txt\nhook Stop\nwait"},
                 {"member", "banner\nread\nhook Stop\nwait"}},
                true);
  newTeam("lead");
  // The orchestrator has not finished its turn, so a member that depends on it is queued instead
  // of started.
  const std::string reviewerLine =
      ok({"team", "add", team8, "--role", "Revisor", "--depends-on", "orchestrator", "-a", "member"});
  EXPECT_TRUE(reviewerLine.ends_with("  Revisor · member · na fila\n")) << reviewerLine;
  const std::string handLine =
      ok({"team", "add", team8, "--role", "Repasse", "--depends-on", "orchestrator", "-a", "member"});
  EXPECT_TRUE(handLine.ends_with("  Repasse · member · na fila\n")) << handLine;
  // Both members depend on the orchestrator, but only `repasse` also gets a handoff edge; that
  // difference is what the file checks below rest on.
  const std::string connected = ok({"team", "connect", team8, "orchestrator", "repasse", "-k", "handoff"});
  EXPECT_TRUE(connected.ends_with("  Orquestrador --[handoff]--> Repasse\n")) << connected;
  const std::string reviewer = memberId(team, "revisor"), hand = memberId(team, "repasse");
  EXPECT_EQ(status(reviewer), "queued");
  EXPECT_EQ(status(hand), "queued");

  ok({"msg", lead, "pronto"});  // the orchestrator's turn ends
  // One finished turn releases both dependents, whichever kind of link they have.
  EXPECT_TRUE(becomes(reviewer, "working")) << status(reviewer);
  EXPECT_TRUE(becomes(hand, "working")) << status(hand);

  const std::string leadTree = field(lead, "worktreePath");
  // The file is named after the member it comes from, by the first eight characters of its id, and
  // is written in the worktree of the member that receives it.
  const std::string handoff =
      readText(fs::path(field(hand, "worktreePath")) / (".zunta/handoff-" + lead.substr(0, 8) + ".md"));
  EXPECT_TRUE(handoff.starts_with(
      "# Handoff de Orquestrador (" + lead.substr(0, 8) +
      ")\n\nResponsabilidade anterior: Coordenar os especialistas da equipe e consolidar o "
      "resultado.\n\n## Última saída do terminal\n```\nFake Agent v1.0\n"))
      << handoff;
  // The typed message is the last line of the captured terminal: the closing fence follows it
  // directly, with no blank screen lines between.
  EXPECT_NE(handoff.find("> pronto\n```"), std::string::npos) << handoff;
  EXPECT_TRUE(handoff.ends_with("\n\n## Arquivos alterados no worktree anterior (`" + leadTree +
                                "`)\n```\n?? novo.txt\n```"))
      << handoff;
  // The reviewer only depends on the orchestrator, so it starts without a handoff file.
  EXPECT_FALSE(fs::exists(fs::path(field(reviewer, "worktreePath")) / ".zunta" /
                          ("handoff-" + lead.substr(0, 8) + ".md")));

  ok({"msg", reviewer, "feito"});  // the reviewer's turn ends
  EXPECT_TRUE(becomes(reviewer, "idle")) << status(reviewer);
  // The hook process tells the team after it has stored the status.
  std::string log;
  EXPECT_TRUE(eventually([&] {
    log = ok({"log", reviewer});
    return log.find("team-return") != std::string::npos;
  })) << log;
  EXPECT_NE(log.find("Revisor → Orquestrador: concluiu turno (ocioso)"), std::string::npos) << log;
}

TEST_F(TeamMembersCommands, DelegateAndOutputFromInsideAMembersPane) {
  declareAgents({{"plain", "banner\nwait"}});
  newTeam("plain");
  ok({"team", "add", team8, "--role", "Revisor", "-a", "plain"});
  const std::string reviewer = memberId(team, "revisor");
  ASSERT_TRUE(becomes(reviewer, "working"));
  // The status is set by hand to "waiting", so that the change to "trabalhando" after the
  // delegation can be seen.
  ok({"hook", "waiting", "--session", reviewer});
  ASSERT_EQ(status(reviewer), "waiting");

  // These two variables stand for being inside the orchestrator's pane: the team needs no
  // `--team`, and the log names the orchestrator as the sender.
  const Environment pane{{"ZUNTA_TEAM_ID", team}, {"ZUNTA_SESSION_ID", lead}};
  EXPECT_EQ(ok({"team", "delegate", "Revisor", "revise os testes"}, pane),
            reviewer.substr(0, 8) + "  Revisor · trabalhando\n");
  std::string shown;
  EXPECT_TRUE(eventually([&] {
    shown = ok({"team", "output", "Revisor"}, pane);
    return shown.find("> revise os testes") != std::string::npos;
  })) << shown;
  EXPECT_TRUE(shown.starts_with("[Revisor · trabalhando]\n")) << shown;
  // -l keeps the last lines with text, and only those
  const std::string last = ok({"team", "output", "Revisor", "-l", "1"}, pane);
  // From its first line break on, the short output must be the tail of the full one; the header
  // line is left out because both begin with it.
  EXPECT_TRUE(last.starts_with("[Revisor · trabalhando]\n") && shown.ends_with(last.substr(last.find('\n'))))
      << last;
  // The header line plus one line of text make 2 line breaks; with `-l 3` below it is 1 + 3 = 4.
  EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 2) << last;
  const std::string three = ok({"team", "output", "Revisor", "-l", "3"}, pane);
  EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 4) << three;
  EXPECT_TRUE(shown.ends_with(three.substr(three.find('\n')))) << three;
  const std::string log = ok({"log", reviewer});
  EXPECT_NE(log.find("Orquestrador → Revisor: revise os testes"), std::string::npos) << log;
  EXPECT_NE(log.find("Orquestrador leu saída de Revisor"), std::string::npos) << log;

  // Without the pane's variables there is no team to act on, so this is a usage error.
  auto outside = zunta({"team", "delegate", "Revisor", "x"});
  EXPECT_EQ(outside.status, 64);
  EXPECT_TRUE(
      outside.err.starts_with("Error: Informe --team <id> ou rode de dentro de uma sessão de equipe\n"))
      << outside.err;

  // A stopped member has no terminal to read, yet the command succeeds and says so. This call also
  // names the team with `--team` and the role in lower case.
  ok({"stop", reviewer});
  EXPECT_EQ(ok({"team", "output", "revisor", "--team", team8}), "[Revisor · parado]\n(sessão parada)\n");
}

TEST_F(TeamMembersCommands, ConnectChecksTheKindFirstAndDisconnectNeverGuesses) {
  declareAgents({{"plain", "banner\nwait"}});
  // `newTeam` would wait for a running orchestrator, so the team is made directly; this test needs
  // only rows and edges.
  const std::string made = ok({"team", "new", "-a", "plain", "--no-start"});
  team8 = made.substr(0, 8);
  team = teamId(team8);
  ok({"team", "add", team8, "--role", "A", "-a", "plain", "--no-start"});
  ok({"team", "add", team8, "--role", "B", "-a", "plain", "--no-start"});
  // The count is taken before the failing commands and compared after them: a member whose link
  // cannot be resolved must not be left behind in the team.
  const std::string members = sql("SELECT count(*) FROM session WHERE teamId = ?", team);
  for (const char* option : {"--share-with", "--depends-on"}) {
    auto unknown = zunta({"team", "add", team8, "--role", "C", "-a", "plain", option, "nada"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, "Error: Não encontrado: membro nada na equipe\n");
  }
  EXPECT_EQ(sql("SELECT count(*) FROM session WHERE teamId = ?", team), members);

  const std::string line = ok({"team", "connect", team8, "a", "b", "-k", "handoff"});
  const std::string edge = sql("SELECT id FROM teamEdge WHERE kind = ?", "handoff");
  EXPECT_EQ(line, edge.substr(0, 8) + "  A --[handoff]--> B\n");
  // A handoff edge also makes its target depend on its source, so B now waits for A.
  EXPECT_EQ(field(memberId(team, "b"), "dependsOn"), memberId(team, "a"));

  // A state folder that cannot be opened: the kind is refused before the store is tried.
  writeText(sandbox.root() / "not-a-folder", "");
  auto badKind = zunta({"team", "connect", team8, "a", "b", "-k", "Delegate"},
                       {{"ZUNTA_STATE_DIR", (sandbox.root() / "not-a-folder").string()}});
  EXPECT_EQ(badKind.status, 64);
  EXPECT_TRUE(badKind.err.starts_with("Error: Tipo inválido: use delegate, sequence ou handoff\n"))
      << badKind.err;
  // "a" is the role id and "A" the role name; both lead to the same member, so comparing the words
  // as typed would miss this.
  auto self = zunta({"team", "connect", team8, "a", "A"});
  EXPECT_EQ(self.err, "Error: Uma sessão não pode se ligar a ela mesma\n");

  // Fixed ids make the clash certain: both begin with "abcd" and differ only at the eighth
  // character, so "abcd" fits two edges and "abcd0001" just one.
  for (const char* id : {"abcd0001-0000-4000-8000-000000000000", "abcd0002-0000-4000-8000-000000000000"}) {
    sandbox.sql(
        "INSERT INTO teamEdge (id, teamId, fromSessionId, toSessionId, kind, createdAt) "
        "VALUES (?, ?, ?, ?, 'delegate', '2026-01-01 00:00:00.000')",
        {id, team, memberId(team, "orchestrator"), memberId(team, "a")});
  }
  auto ambiguous = zunta({"team", "disconnect", "abcd"});
  EXPECT_EQ(ambiguous.status, 1);
  EXPECT_EQ(ambiguous.err,
            "Error: \"abcd\" corresponde a mais de uma ligação (abcd0001-0000-4000-8000-000000000000, "
            "abcd0002-0000-4000-8000-000000000000); use mais caracteres do ID\n");
  // The prefix is matched whatever its case, and the answer shows the id as it is stored.
  EXPECT_EQ(ok({"team", "disconnect", "ABCD0001"}), "removida: abcd0001\n");
  auto missing = zunta({"team", "disconnect", "zzz"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Não encontrado: ligação zzz\n");
  // An empty prefix would fit every edge, so it is refused as a usage error instead of being
  // looked up.
  EXPECT_EQ(zunta({"team", "disconnect", ""}).status, 64);
  EXPECT_EQ(ok({"team", "disconnect", edge.substr(0, 6)}), "removida: " + edge.substr(0, 8) + "\n");
  // Removing the edge also takes back the dependency that it had set on B.
  EXPECT_EQ(field(memberId(team, "b"), "dependsOn"), "");
}

// Codex keeps no conversation id that zunta could read: a stopped team brings its orchestrator back
// in its last conversation, as `resume` does, and never types the goal into a new one.
TEST_F(TeamMembersCommands, StopThenStartContinuesAnOrchestratorThatKeepsNoConversationId) {
  const fs::path runs = sandbox.root() / "codex.record";
  // The entry is written by hand because `declareAgents` has no way to give the resume and
  // continue forms or the record file.
  writeText(sandbox.configDir() / "agents.toml",
            "[agents.codex]\nname = \"Codex de teste\"\ncmd = \"" + cmdOf(fakeAgent()) +
                "\"\nprompt = [\"{prompt}\"]\nresume = [\"resume\", \"{native_id}\"]\ncontinue = "
                "[\"resume\", \"--last\"]\nstatus = \"none\"\nenv = { FAKE_AGENT_STEPS = \"banner\\nwait\", "
                "FAKE_AGENT_RECORD = \"" +
                tomlEscaped(runs.string()) + "\" }\n");
  // The record is read afresh at each call and gains a "run: " line per start, so the number of
  // lines tells how often the agent was started: 1 after `team new`, 2 after the restart.
  auto launches = [&] {
    std::vector<std::string> lines;
    std::istringstream text(readText(runs));
    for (std::string line; std::getline(text, line);)
      if (line.starts_with("run: ")) lines.push_back(line);
    return lines;
  };
  newTeam("codex");
  ASSERT_TRUE(eventually([&] { return launches().size() == 1; }));
  EXPECT_NE(launches()[0].find("objetivo"), std::string::npos) << launches()[0];
  // No id was stored, so the resume form, which needs `{native_id}`, cannot be filled in; the
  // restart has to use the continue form.
  EXPECT_EQ(field(lead, "nativeId"), "");

  ok({"team", "stop", team8});
  ok({"team", "start", team8});
  ASSERT_TRUE(eventually([&] { return launches().size() == 2; })) << readText(runs);
  // The catalog's Codex with the stand-in's program: its own arguments, then the continue form alone.
  EXPECT_TRUE(launches()[1].ends_with(" resume --last")) << launches()[1];
  EXPECT_EQ(launches()[1].find("objetivo"), std::string::npos) << launches()[1];
  // The continued agent was given no goal and so has no turn under way: it settles at idle, where
  // the first start went to "working".
  EXPECT_TRUE(becomes(lead, "idle")) << status(lead);
}

TEST_F(TeamMembersCommands, StopStartAndRemoveTheWholeTeam) {
  declareAgents({{"plain", "banner\nwait"}});
  newTeam("plain");
  EXPECT_EQ(ok({"team", "stop", team8}), "parada: " + team8 + " Equipe loja\n");
  EXPECT_EQ(status(lead), "stopped");
  EXPECT_EQ(ok({"team", "start", team8}), "iniciada: " + team8 + " Equipe loja\n");
  EXPECT_TRUE(becomes(lead, "working"));

  // The path is kept now because the session row that holds it is gone after the removal.
  const std::string tree = field(lead, "worktreePath");
  // A new file that git does not track is enough to count as an uncommitted change and stop the
  // removal.
  writeText(fs::path(tree) / "rascunho.txt", "x\n");
  auto refused = zunta({"team", "rm", team8});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Error: Não apaguei: Orquestrador: " + tree +
                             " tem mudanças não commitadas. Use --force para apagar mesmo assim.\n");
  EXPECT_EQ(refused.out, "");
  // The refusal comes before anything is deleted, so the worktree is still there for the forced
  // removal that follows.
  EXPECT_TRUE(fs::exists(tree));
  EXPECT_EQ(ok({"team", "rm", team8, "--force"}), "apagada: " + team8 + " Equipe loja\n");
  EXPECT_FALSE(fs::exists(tree));
  // The members' rows are deleted with the team and not just marked as stopped.
  EXPECT_EQ(sql("SELECT count(*) FROM session WHERE teamId = ?", team), "0");
  EXPECT_EQ(ok({"team", "ls"}),
            "Nenhuma equipe. Crie com: zunta team new -t feature-completa -g \"objetivo\"\n");
}

}  // namespace
}  // namespace zunta::testing
