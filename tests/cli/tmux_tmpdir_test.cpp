// Commands run from a shell whose TMUX_TMPDIR is another (an IDE's terminal, cron, a service unit) reach
// the sessions' own tmux server: a listing keeps live sessions live, and the others act on them.
#include <gtest/gtest.h>

#include "cli/repository_sandbox.h"
#include "foundation/text.h"

namespace zunta::testing {
namespace {

class OtherTmuxTmpdir : public RepositorySandbox {
 protected:
  OtherTmuxTmpdir() { sandbox.set("ZUNTA_CLI", writePaneStandIn(sandbox.root() / "zunta-standin").string()); }

  std::string make(const std::string& task) {
    auto created = zunta({"new", "--agent", "shell", task});
    EXPECT_EQ(created.status, 0) << created.err;
    return sandbox.sql("SELECT id FROM session WHERE id LIKE ? || '%'", created.out.substr(0, 8));
  }
  std::string status(const std::string& id) {
    return sandbox.sql("SELECT status FROM session WHERE id = ?", id);
  }
};

TEST_F(OtherTmuxTmpdir, ListingKeepsLiveSessionsAndTheOtherCommandsReachThem) {
  const std::string first = make("primeira");
  const std::string second = make("segunda");
  // Long past their start: a listing that cannot find them stops them.
  sandbox.sql("UPDATE session SET status = 'working', statusChangedAt = '2020-01-01 00:00:00.000'");
  const auto empty = sandbox.folder().mkdir("vazia");
  const auto other = sandbox.folder().mkdir("outra/sem-tmux-uid");
  for (const auto& folder : {empty, sandbox.root() / "nao-existe", other.parent_path()}) {
    auto listed = zunta({"ls"}, {{"TMUX_TMPDIR", folder.string()}});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "") << folder;
    EXPECT_EQ(foundation::splitLines(listed.out).size(), 3u) << folder << "\n" << listed.out;
    EXPECT_EQ(status(first), "working") << folder;
    EXPECT_EQ(status(second), "working") << folder;
  }
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM event WHERE kind = 'reconcile'"), "0");

  // A hook of the agent is taken, and a stop kills the right tmux session.
  const Environment elsewhere{{"TMUX_TMPDIR", empty.string()}};
  RunOptions hook;
  hook.input = R"({"tool_name":"Edit"})";
  hook.env = elsewhere;
  ASSERT_EQ(sandbox.run({"hook", "waiting", "--session", first}, hook).status, 0);
  EXPECT_EQ(status(first), "waiting");
  auto stopped = zunta({"stop", first.substr(0, 8)}, elsewhere);
  ASSERT_EQ(stopped.status, 0) << stopped.err;
  EXPECT_FALSE(sandbox.hasTmuxSession(tmuxName(first)));
  EXPECT_TRUE(sandbox.hasTmuxSession(tmuxName(second)));

  // A server that is gone stops its sessions, seen from anywhere.
  sandbox.tmux({"kill-server"});
  ASSERT_TRUE(eventually([&] { return sandbox.tmux({"list-sessions"}).status != 0; }));
  auto after = zunta({"ls"}, elsewhere);
  EXPECT_EQ(after.out, "Nenhuma sessão ativa. Crie com: zunta new \"tarefa\"  (ou veja todas com -a)\n");
  EXPECT_EQ(status(second), "stopped");
  EXPECT_EQ(sandbox.sql("SELECT statusDetail FROM session WHERE id = ?", second),
            "sessão tmux não existe mais");
}

// A listing that stopped a session whose server it could not see (an older zunta did so) gives it back
// once its tmux session is found, and the agent's reports are taken again.
TEST_F(OtherTmuxTmpdir, ASessionStoppedWronglyComesBackAtTheNextListing) {
  const std::string id = make("tarefa");
  sandbox.sql(
      "UPDATE session SET status = 'stopped', statusDetail = 'sessão tmux não existe mais' WHERE id = ?", id);
  sandbox.sql(
      "INSERT INTO event (sessionId, kind, status, detail, at) VALUES (?, 'reconcile', 'stopped', "
      "'sessão tmux não existe mais', '2030-01-01 00:00:00.000')",
      id);
  auto listed = zunta({"ls"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(foundation::splitLines(listed.out).size(), 2u) << listed.out;
  EXPECT_NE(listed.out.find("iniciando"), std::string::npos) << listed.out;
  EXPECT_EQ(status(id), "starting");
  RunOptions hook;
  hook.input = R"({"tool_name":"Edit"})";
  ASSERT_EQ(sandbox.run({"hook", "waiting", "--session", id}, hook).status, 0);
  EXPECT_EQ(status(id), "waiting");
}

}  // namespace
}  // namespace zunta::testing
