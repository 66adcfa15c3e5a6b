// tmux that is missing or fails: no session is marked stopped on a guess, none is left "iniciando",
// and the texts name what a Linux user installs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/repository_sandbox.h"
#include "foundation/platform.h"
#include "foundation/text.h"

namespace zunta::testing {
namespace {

using nlohmann::json;

class TmuxFaults : public RepositorySandbox {
 protected:
  TmuxFaults() { sandbox.set("ZUNTA_CLI", writePaneStandIn(sandbox.root() / "zunta-standin").string()); }
  // zunta in a mount namespace of its own where the machine's tmux is an empty file: tmux is missing.
  foundation::Shell::Result withoutTmux(const std::vector<std::string>& args) {
    const auto empty = sandbox.folder().write("sem-tmux", "");
    return sandbox.runInMountNamespace("mount --bind \"$1\" /usr/bin/tmux && shift && exec \"$@\"",
                                       {empty.string()}, args, {.cwd = repo.path().string()});
  }
  json listed() {
    auto list = zunta({"ls", "-a", "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    return json::parse(list.out);
  }
};

// A tmux first on PATH that fails every command, as after an upgrade whose server still runs.
TEST_F(TmuxFaults, AFailingTmuxLeavesRunningSessionsRunningAndWarnsOnce) {
  ASSERT_EQ(zunta({"new", "--agent", "shell", "primeira"}).status, 0);
  ASSERT_EQ(zunta({"new", "--agent", "shell", "segunda"}).status, 0);
  // One of them on the user's own server: two servers asked, still one warning.
  sandbox.sql("UPDATE session SET status = 'working', statusChangedAt = '2020-01-01 00:00:00.000'");
  sandbox.sql("UPDATE session SET tmuxServer = 'default', tmuxSocket = NULL WHERE name = 'Segunda'");
  const auto bin = sandbox.folder().mkdir("tmux-quebrado");
  writeText(bin / "tmux", "#!/bin/sh\necho 'protocol version mismatch (client 8, server 7)' >&2\nexit 1\n",
            true);
  const Environment broken{{"PATH", bin.string() + ":/usr/bin:/bin"}};

  for (const auto& args : std::vector<std::vector<std::string>>{{"ls"}, {"ls", "--json"}}) {
    auto result = zunta(args, broken);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(
        result.err,
        "aviso: o tmux não respondeu; as sessões ficam como estavam (Falhou: tmux list-sessions protocol "
        "version mismatch (client 8, server 7))\n");
  }
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM session WHERE status = 'working'"), "2");
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM event WHERE kind = 'reconcile'"), "0");

  // A hook of a still-running agent is still taken.
  const std::string id = sandbox.sql("SELECT id FROM session WHERE name = 'Primeira'");
  RunOptions hook;
  hook.input = R"({"tool_name":"Edit"})";
  ASSERT_EQ(sandbox.run({"hook", "waiting", "--session", id}, hook).status, 0);
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE id = ?", id), "waiting");

  // The real tmux answers for sure: no server on the default socket, so that session is stopped.
  auto real = zunta({"ls", "-a"});
  EXPECT_EQ(real.err, "");
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE name = 'Segunda'"), "stopped");
  EXPECT_EQ(sandbox.sql("SELECT status FROM session WHERE id = ?", id), "waiting");
}

TEST_F(TmuxFaults, NewWithoutTmuxLeavesTheSessionInErrorWithTheReason) {
  if (!mountNamespaces()) GTEST_SKIP() << "no mount namespace";
  const std::string missing =
      "tmux não encontrado. Instale com: " + foundation::platform::installCommand("tmux");
  auto created = withoutTmux({"new", "--agent", "shell", "tarefa"});
  EXPECT_EQ(created.status, 1);
  EXPECT_EQ(created.out, "");
  EXPECT_EQ(created.err, "Error: " + missing + "\n");
  auto sessions = listed();
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0]["status"], "error");
  EXPECT_EQ(sessions[0]["statusDetail"], missing);
  const std::string id = sessions[0]["id"];
  EXPECT_EQ(sandbox.sql("SELECT group_concat(kind || ':' || status, ' ') FROM event WHERE sessionId = ?", id),
            "created:starting start-failed:error");
  // The worktree and branch it made stay with it, and go with `rm`.
  const std::string worktree = sessions[0]["worktreePath"];
  EXPECT_TRUE(fs::exists(fs::path(worktree) / "README.md"));
  ASSERT_EQ(zunta({"rm", "--delete-branch", id}).status, 0);
  EXPECT_FALSE(fs::exists(worktree));

  auto doctor = withoutTmux({"doctor"});
  EXPECT_EQ(foundation::splitLines(doctor.out).at(0),
            "erro tmux: não encontrado. Instale com: " + foundation::platform::installCommand("tmux"));
}

}  // namespace
}  // namespace zunta::testing
