/*
 * Runs the zunta command in a scratch repository and checks what each step leaves behind: output,
 * exit status, tmux session, worktree, git branch and database rows. Each test relies on
 * createSession, which fills the id, name, worktree and branch that later commands and checks are
 * built from. Text sent with `msg` reaches the recorder through the pane, and the tests poll the
 * recorder's files because the pane runs on its own. Direct SQL both inspects the state and
 * prepares it, such as a session in review or events at fixed times.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "cli/repository_sandbox.h"
#include "foundation/text.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

// A new user's session from start to deletion. The pane runs a recorder in place of the in-pane
// program: it writes its arguments to <id>.args and every byte typed into its raw terminal to
// <id>.typed.
class Lifecycle : public RepositorySandbox {
 protected:
  Lifecycle() : pane(sandbox.folder().mkdir("pane")) {
    // Must be set before the first `zunta new`, or the pane would not run the recorder and no
    // .typed file would appear.
    sandbox.set("ZUNTA_CLI", writePaneRecorder(sandbox.root() / "zunta-recorder", pane).string());
  }

  std::string typed() { return readText(pane / (id + ".typed")); }
  // Waits for enough bytes, not for equality, so a wrong byte fails at once while missing ones
  // fail after 5 s. The file is compared from its beginning, so expected must hold everything sent
  // so far, not just the last message.
  bool typedIs(const std::string& expected) {
    return eventually([&] { return typed().size() >= expected.size(); }, 5s) && typed() == expected;
  }

  // `zunta new` in the repository; keeps the id and waits for the pane to read its terminal.
  void createSession(const std::string& task = "corrigir o login") {
    auto created = zunta({"new", "--agent", "shell", task});
    ASSERT_EQ(created.status, 0) << created.err;
    // The output of `new` begins with the first 8 characters of the id; the LIKE query widens them
    // to the full id, which the recorder's file names and the SQL checks need.
    shortId = created.out.substr(0, 8);
    id = sandbox.sql("SELECT id FROM session WHERE id LIKE ? || '%'", shortId);
    name = sandbox.sql("SELECT name FROM session WHERE id = ?", id);
    worktree = sandbox.sql("SELECT worktreePath FROM session WHERE id = ?", id);
    branch = sandbox.sql("SELECT branch FROM session WHERE id = ?", id);
    ASSERT_TRUE(eventually([&] { return fs::exists(pane / (id + ".typed")); }, 5s));
  }
  bool branchExists(const std::string& b) {
    // rev-parse fails for a missing ref, so its status is the answer. The full refs/heads/ path
    // keeps a tag or remote branch of the same name from counting.
    return repo.git({"rev-parse", "--verify", "--quiet", "refs/heads/" + b}, true).ok();
  }

  fs::path pane;
  // Describe the latest createSession; a second call overwrites them, so a test with two sessions
  // copies what it still needs.
  std::string id, shortId, name, worktree, branch;
};

TEST_F(Lifecycle, MessageStopResumeAndLog) {
  createSession();
  auto msg = zunta({"msg", shortId, "- revisar os testes"});
  ASSERT_EQ(msg.status, 0) << msg.err;
  EXPECT_EQ(msg.out, "");
  // The Enter key arrives as a carriage return. This string grows with each message below.
  std::string expected = "- revisar os testes\r";
  EXPECT_TRUE(typedIs(expected)) << typed();

  // Texts that look like options or tmux syntax, given after "--" or on standard input.
  ASSERT_EQ(zunta({"msg", shortId, "--", "-h"}).status, 0);
  expected += "-h\r";
  EXPECT_TRUE(typedIs(expected)) << typed();
  // Line breaks at the end of standard input are dropped and a single Enter is sent: "fim;\n\n"
  // arrives as "fim;\r". The final semicolon must survive, though tmux takes one at the end of an
  // argument as a command separator.
  ASSERT_EQ(zunta({"msg", shortId}, std::string("fim;\n\n")).status, 0);
  expected += "fim;\r";
  EXPECT_TRUE(typedIs(expected)) << typed();
  // The line breaks around the text go, but its own blanks and tab stay. Without Enter nothing
  // ends the line, so the next message follows directly after the tab.
  ASSERT_EQ(zunta({"msg", "--no-enter", shortId}, std::string("\n  recuo e tab\t\r\n")).status, 0);
  expected += "  recuo e tab\t";
  EXPECT_TRUE(typedIs(expected)) << typed();
  const std::string large(64 * 1024, 'y');
  ASSERT_EQ(zunta({"msg", shortId}, large).status, 0);
  expected += large + "\r";
  EXPECT_TRUE(typedIs(expected)) << typed().size();
  // Each invalid byte becomes U+FFFD, three bytes in UTF-8, so two bytes arrive as six. The
  // literals are split before "alido" because the a would otherwise be read as another hex digit
  // of the escape.
  ASSERT_EQ(zunta({"msg", shortId}, std::string("inv\xff\xfe"
                                                "alido"))
                .status,
            0);
  expected +=
      "inv\xEF\xBF\xBD\xEF\xBF\xBD"
      "alido\r";
  EXPECT_TRUE(typedIs(expected)) << typed().size();

  auto stop = zunta({"stop", shortId});
  ASSERT_EQ(stop.status, 0) << stop.err;
  EXPECT_EQ(stop.out, "parada: " + shortId + " " + name + "\n");
  EXPECT_FALSE(sandbox.hasTmuxSession("zunta_" + shortId));
  // Stopping ends the tmux session but leaves the files, which the resume below needs.
  EXPECT_TRUE(fs::exists(fs::path(worktree) / "README.md"));

  auto stopped = zunta({"msg", shortId, "oi"});
  EXPECT_EQ(stopped.status, 1);
  EXPECT_EQ(stopped.err, "Error: A sessão " + name + " não está rodando\n");
  EXPECT_EQ(stopped.out, "");

  auto resume = zunta({"resume", shortId});
  ASSERT_EQ(resume.status, 0) << resume.err;
  EXPECT_EQ(resume.out, "retomada: " + shortId + " " + name + "\n");
  EXPECT_TRUE(sandbox.hasTmuxSession("zunta_" + shortId));
  // The recorder writes one argument per line. The wait is needed because the pane may start after
  // `resume` has returned.
  EXPECT_TRUE(
      eventually([&] { return readText(pane / (id + ".args")) == "run\n" + id + "\n--resume\n"; }, 5s));
  // Resuming a running session changes nothing.
  auto again = zunta({"resume", shortId});
  EXPECT_EQ(again.out, resume.out);
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM event WHERE sessionId = ? AND kind = 'resume'", id), "1");

  auto log = zunta({"log", shortId});
  ASSERT_EQ(log.status, 0) << log.err;
  auto rows = foundation::splitLines(log.out);
  // One created, six messages, one stop and one resume make 9. The message refused while stopped
  // and the repeated resume add no row.
  ASSERT_EQ(rows.size(), 9u) << log.out;
  for (const auto& row : rows) {
    // A row is a 14-character time, two blanks, the kind padded to 14 and a blank: 16 + 15 = 31
    // characters even when no text follows.
    ASSERT_GE(row.size(), 31u) << row;
    EXPECT_EQ(row[2], '/') << row;
    EXPECT_EQ(row.substr(14, 2), "  ") << row;
  }
  EXPECT_EQ(rows[0].substr(16), "created        iniciando");
  EXPECT_EQ(rows[1].substr(16), "message          - revisar os testes");
  EXPECT_EQ(rows[2].substr(16), "message          -h");
  EXPECT_EQ(rows[3].substr(16), "message          fim;");
  EXPECT_EQ(rows[4].substr(16), "message            recuo e tab ");  // the tab shown as a blank
  // The log shows only 200 of the 65536 characters that were typed into the pane.
  EXPECT_EQ(rows[5].substr(16), "message          " + std::string(200, 'y'));
  EXPECT_EQ(rows[7].substr(16), "stop           parado");
  EXPECT_EQ(rows[8].substr(16), "resume         iniciando");
}

TEST_F(Lifecycle, RemoveRefusesUnsavedWorkUnlessForced) {
  createSession();
  // An untracked file is enough to count as unsaved work.
  writeText(fs::path(worktree) / "rascunho.txt", "novo\n");
  auto refused = zunta({"rm", shortId});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "Error: Não apaguei: " + worktree +
                             " tem mudanças não commitadas. Use --force para apagar mesmo assim.\n");
  EXPECT_TRUE(sandbox.hasTmuxSession("zunta_" + shortId));
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM session"), "1");

  // A 5-character prefix also finds the session; the reply still shows the 8-character id.
  auto forced = zunta({"rm", "--force", "--delete-branch", shortId.substr(0, 5)});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(forced.out, "apagada: " + shortId + " " + name + "\n");
  EXPECT_FALSE(fs::exists(worktree));
  EXPECT_FALSE(branchExists(branch));
  EXPECT_FALSE(sandbox.hasTmuxSession("zunta_" + shortId));
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM session"), "0");
  // The session's events go with it.
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM event"), "0");
}

// What the agent writes into its own worktree (git_exclude) is kept out of git from the start: the
// worktree is still clean to remove.
TEST_F(Lifecycle, TheAgentsOwnFilesAreNoUnsavedWork) {
  // Written before the session exists, because `new` is what adds the patterns to the exclude
  // file.
  writeText(sandbox.configDir() / "agents.toml", "[agents.shell]\ngit_exclude = [\"estado-do-agente/\"]\n");
  createSession();
  // The repository's info/exclude is shared by its worktrees, so the entry also applies in the
  // session's own.
  EXPECT_NE(readText(repo.path() / ".git" / "info" / "exclude")
                .find("# Escrito pelo Terminal no worktree\nestado-do-agente/\n"),
            std::string::npos);
  writeText(fs::path(worktree) / "estado-do-agente" / "settings.json", "{}\n");
  auto removed = zunta({"rm", shortId});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_FALSE(fs::exists(worktree));
}

TEST_F(Lifecycle, RemoveKeepsTheBranchUnlessAskedAndTheWorktreeWhenTold) {
  createSession("primeira");
  const std::string firstWorktree = worktree, firstBranch = branch;
  auto plain = zunta({"rm", shortId});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(fs::exists(firstWorktree));
  EXPECT_TRUE(branchExists(firstBranch));

  createSession("segunda");
  // An empty commit leaves the worktree clean, so only the check for unpushed commits can cause
  // the refusal.
  repo.git({"-C", worktree, "commit", "-q", "--allow-empty", "-m", "só aqui"});
  auto unpushed = zunta({"rm", shortId});
  EXPECT_EQ(unpushed.status, 1);
  EXPECT_EQ(unpushed.err, "Error: Não apaguei: o branch " + branch +
                              " tem 1 commit(s) que não estão no remoto nem em main. Use --force para apagar "
                              "mesmo assim.\n");
  // Passes without --force because the worktree stays. The branch stays too, despite
  // --delete-branch, and with it the commit made above.
  auto kept = zunta({"rm", "--keep-worktree", "--delete-branch", shortId});
  ASSERT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(fs::exists(fs::path(worktree) / "README.md"));
  EXPECT_TRUE(branchExists(branch));
}

// Typed from another folder, a resume of a session whose worktree was deleted must not start the agent
// there (tmux would fall back to the folder of the command).
TEST_F(Lifecycle, ResumeRefusesAWorktreeThatIsGone) {
  createSession();
  ASSERT_EQ(zunta({"stop", shortId}).status, 0);
  fs::remove_all(worktree);
  RunOptions fromRoot;
  fromRoot.cwd = "/";
  auto resumed = sandbox.run({"resume", shortId}, fromRoot);
  EXPECT_EQ(resumed.status, 1);
  EXPECT_EQ(resumed.out, "");
  EXPECT_EQ(resumed.err, "Error: O worktree da sessão " + name + " não existe mais: " + worktree +
                             ". Nada foi iniciado.\n");
  EXPECT_FALSE(sandbox.hasTmuxSession("zunta_" + shortId));
  // A refused resume leaves no trace: the status is unchanged and no event is added.
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE id = ?", id), "stopped");
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM event WHERE sessionId = ? AND kind = 'resume'", id), "0");
}

// A worktree folder deleted by hand: `rm` drops git's entry, and the branch when asked.
TEST_F(Lifecycle, RemoveOfAWorktreeThatIsGoneCleansGitUp) {
  createSession();
  fs::remove_all(worktree);
  auto removed = zunta({"rm", "--delete-branch", shortId});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(removed.out, "apagada: " + shortId + " " + name + "\n");
  EXPECT_FALSE(branchExists(branch));
  // Git keeps listing a worktree whose folder was deleted until its entry is removed, and will not
  // delete a branch that such an entry still holds.
  EXPECT_EQ(repo.git({"worktree", "list", "--porcelain"}).out.find(worktree), std::string::npos);
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM session"), "0");
}

TEST_F(Lifecycle, SeenAndReferenceErrors) {
  createSession();
  sandbox.sql("UPDATE session SET status = 'review' WHERE id = ?", id);
  auto seen = zunta({"seen", shortId});
  ASSERT_EQ(seen.status, 0) << seen.err;
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE id = ?", id), "idle");
  EXPECT_NE(sandbox.sql("SELECT seenAt FROM session WHERE id = ?", id), "");

  // Only the first element spells out its type; the list's element type is deduced from it.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"stop", "nada"},
                                               {"resume", "nada"},
                                               {"seen", "nada"},
                                               {"log", "nada"},
                                               {"rm", "nada"},
                                               {"msg", "nada", "oi"}}) {
    auto result = zunta(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.err, "Error: Não encontrado: sessão nada\n") << args[0];
    EXPECT_EQ(result.out, "") << args[0];
  }
  // An empty reference is never "the only session".
  for (const std::string command : {"stop", "rm", "log"}) {
    auto result = zunta({command, ""});
    EXPECT_EQ(result.status, 1) << command;
    EXPECT_EQ(result.err, "Error: Não encontrado: sessão \n") << command;
  }
  EXPECT_TRUE(sandbox.hasTmuxSession("zunta_" + shortId));
  // A missing argument is a usage error with status 64, unlike the empty one above, which gives 1.
  EXPECT_EQ(zunta({"stop"}).status, 64);

  // A text given as an empty argument is used as is: standard input is not read.
  ASSERT_EQ(zunta({"msg", "--no-enter", shortId, ""}, std::string("ignorado")).status, 0);
  // quote() tells an empty text, shown as '', from NULL. No session filter is needed, as this is
  // the only message stored in this test.
  EXPECT_EQ(sandbox.sql("SELECT quote(detail) FROM event WHERE kind = 'message'"), "''");
}

TEST_F(Lifecycle, ResumeAndAttachWithoutATerminal) {
  createSession();
  ASSERT_EQ(zunta({"stop", shortId}).status, 0);
  // The session runs again before the attach, which needs a terminal this test does not have.
  auto resumed = zunta({"resume", "--attach", shortId});
  // The attach fails, yet the resume before it has been reported and stays in effect.
  EXPECT_NE(resumed.status, 0);
  EXPECT_EQ(resumed.out, "retomada: " + shortId + " " + name + "\n");
  EXPECT_TRUE(sandbox.hasTmuxSession("zunta_" + shortId));
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE id = ?", id), "starting");
}

TEST_F(Lifecycle, LogLinesInTheUsersTimeZone) {
  createSession();
  // Removes the created event, whose current time would make the output unpredictable.
  sandbox.sql("DELETE FROM event");
  // Kind, status, detail and UTC time, deliberately out of time order; an empty status or detail
  // is stored as NULL.
  const std::vector<std::vector<std::string>> events{
      {"handoff-request", "", "", "2026-01-01 02:30:05.000"},
      {"branch-renamed", "review", "", "2025-12-31 12:00:00.000"},
      {"message", "", "linha 1\nlinha\t2\r\n\nfim\x1b[2J", "2025-12-31 13:00:00.000"},
      {"vazio", "", "", "2025-12-31 14:00:00.000"},
  };
  for (const auto& e : events) {
    // The values are joined into the SQL so that NULL can stand unquoted; they must not contain a
    // single quote.
    sandbox.sql("INSERT INTO event(sessionId, kind, status, detail, at) VALUES ('" + id + "', '" + e[0] +
                "', " + (e[1].empty() ? "NULL" : "'" + e[1] + "'") + ", " +
                (e[2].empty() ? "NULL" : "'" + e[2] + "'") + ", '" + e[3] + "')");
  }
  RunOptions options;
  options.env = {{"TZ", "America/Sao_Paulo"}};
  auto log = sandbox.run({"log", id}, options);
  ASSERT_EQ(log.status, 0) << log.err;
  // Rows are sorted by time, not insertion. São Paulo is three hours behind UTC, so 02:30:05 on 1
  // January becomes 23:30:05 on 31 December, inserted first but printed last. The 15-character
  // "handoff-request" loses its last letter to the 14-character column. Further detail lines are
  // indented by 33, which is 31 plus the two blanks before a detail, while the empty line gets no
  // indent.
  EXPECT_EQ(log.out,
            "31/12 09:00:00  branch-renamed pronto para revisar\n"
            // the detail's lines under its first; tabs and other controls neutralised
            "31/12 10:00:00  message          linha 1\n"
            "                                 linha 2\n"
            "\n"
            "                                 fim\xEF\xBF\xBD[2J\n"
            "31/12 11:00:00  vazio          \n"
            "31/12 23:30:05  handoff-reques \n");

  sandbox.sql("DELETE FROM event");
  // A session without events is no error: the log is just empty.
  auto empty = zunta({"log", shortId});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "");
}

}  // namespace
}  // namespace zunta::testing
