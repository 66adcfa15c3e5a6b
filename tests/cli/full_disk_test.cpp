// A disk that fills while a session starts, then is freed: the session leaves starting once writes
// succeed again. The disk is real: a small tmpfs over the state folder in a mount namespace of the
// run's own, which the tmux server that `new` starts (and so the pane's `zunta run`) lives in. The
// project's setup script fills it just before the agent starts; the test reads the database and frees
// the disk through the pane's own view of the file system (/proc/<pid>/root).
#include <gtest/gtest.h>

#include "cli/repository_sandbox.h"

namespace zunta::testing {
namespace {

using namespace std::chrono_literals;

struct FullDiskCase {
  const char* name;
  const char* status;    // the agent's status mode
  const char* task;      // "" for none
  const char* startsAs;  // the status recorded once the disk has room
};

class FullDisk : public RepositorySandbox, public ::testing::WithParamInterface<FullDiskCase> {
 protected:
  void SetUp() override {
    if (!mountNamespaces()) GTEST_SKIP() << "no mount namespace for this user";
    const FullDiskCase& c = GetParam();
    record = sandbox.root() / "agent.record";
    writeText(sandbox.configDir() / "agents.toml",
              "[agents.fake]\nname = \"Fake\"\ncmd = \"" + cmdOf(fakeAgent()) +
                  "\"\nprompt = [\"{prompt}\"]\nassign_id = [\"--session-id\", \"{new_id}\"]\nstatus = \"" +
                  c.status + "\"\nenv = { FAKE_AGENT_STEPS = \"banner\\nwait\", FAKE_AGENT_RECORD = \"" +
                  tomlEscaped(record.string()) + "\" }\n");
    ASSERT_EQ(zunta({"projects", "set", ".", "--setup",
                     "[ \"$(stat -f -c %T \"$ZUNTA_STATE_DIR\")\" = tmpfs ] && dd if=/dev/zero "
                     "of=\"$ZUNTA_STATE_DIR/enchimento\" bs=64k count=128 2>/dev/null; true"})
                  .status,
              0);
    fs::copy(sandbox.stateDir(), saved, fs::copy_options::recursive);
  }

  // `zunta new` with the state folder on a 4 MiB tmpfs holding a copy of it; answers the short id.
  std::string newOnTmpfs(const std::vector<std::string>& args) {
    const std::string script =
        "set -e; state=$1; saved=$2; cd \"$3\"; shift 3\n"
        "mount -t tmpfs -o size=4m tmpfs \"$state\"\n"
        "cp -a \"$saved/.\" \"$state\"\n"
        "exec \"$@\"\n";
    RunOptions options;
    options.cwd = repo.path().string();
    auto created = sandbox.runInMountNamespace(
        script, {sandbox.stateDir().string(), saved.string(), repo.path().string()}, args, options);
    EXPECT_EQ(created.status, 0) << created.err;
    return created.out.substr(0, 8);
  }

  // The state folder as the pane sees it.
  fs::path paneState(const std::string& shortId) {
    const std::string pid =
        sandbox.tmux({"display-message", "-p", "-t", "=zunta_" + shortId + ":", "#{pane_pid}"}).trimmed();
    return fs::path("/proc") / pid / "root" / sandbox.stateDir().relative_path();
  }

  // The first column of the first row, from a copy of the database the pane writes (SQLite would
  // resolve /proc/<pid>/root to this process's own root).
  std::string sql(const fs::path& state, const std::string& statement, const std::string& param) {
    const fs::path copy = sandbox.root() / "copy";
    fs::create_directories(copy);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::error_code error;
      fs::remove(copy / ("zunta.sqlite" + std::string(suffix)), error);
      fs::copy_file(state / ("zunta.sqlite" + std::string(suffix)),
                    copy / ("zunta.sqlite" + std::string(suffix)), error);
    }
    return sqlOn(copy / "zunta.sqlite", statement, {param});
  }

  fs::path record;
  fs::path saved = sandbox.root() / "saved state";
};

TEST_P(FullDisk, TheSessionLeavesStartingOnceTheDiskHasRoomAgain) {
  const FullDiskCase& c = GetParam();
  std::vector<std::string> args{"new", "--agent", "fake"};
  if (*c.task) args.push_back(c.task);
  const std::string shortId = newOnTmpfs(args);
  ASSERT_EQ(shortId.size(), 8u);
  const fs::path state = paneState(shortId);
  auto column = [&](const std::string& name) {
    return sql(state, "SELECT " + name + " FROM session WHERE id LIKE ? || '%'", shortId);
  };

  // The agent runs on a full disk: what its start had to write is still to be written.
  ASSERT_TRUE(eventually([&] { return readText(record).find("pid: ") != std::string::npos; }))
      << readText(record);
  ASSERT_TRUE(fs::exists(state / "enchimento")) << state;
  std::this_thread::sleep_for(3s);  // more than one more try
  EXPECT_EQ(column("status"), "starting");
  EXPECT_EQ(column("IFNULL(nativeId, '')"), "");

  fs::remove(state / "enchimento");
  EXPECT_TRUE(eventually([&] { return column("status") == c.startsAs; }, 15s)) << column("status");
  EXPECT_EQ(column("length(nativeId)"), "36");
  EXPECT_NE(readText(record).find("--session-id " + column("nativeId")), std::string::npos)
      << readText(record);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FullDisk,
    ::testing::Values(FullDiskCase{"RecordedByTheSupervisor", "none", "corrigir o login", "working"},
                      FullDiskCase{"RecordedByTheWatcherOnceReady", "output", "", "idle"}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zunta::testing
