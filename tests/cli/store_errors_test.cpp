// A state folder that the database cannot live in: the command says which file and what is wrong, in
// Portuguese with SQLite's own words after it, and leaves the database as it was. Read-only and full
// file systems are real: a small tmpfs over the state folder in a mount namespace of the run's own.
#include <gtest/gtest.h>

#include "support/support.h"

namespace zunta::testing {
namespace {

class StoreErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!mountNamespaces()) GTEST_SKIP() << "no mount namespace for this user";
    // A database of the current schema, and a copy to compare with afterwards.
    ASSERT_EQ(sandbox.run({"ls"}).status, 0);
    fs::copy(sandbox.stateDir(), saved, fs::copy_options::recursive);
  }

  // Runs zunta with the state folder replaced by a tmpfs of `size` holding a copy of it. `prepare` is
  // shell text run after the copy, with "$state" the state folder. The database is copied out before
  // and after the run.
  foundation::Shell::Result runOnTmpfs(const std::string& size, const std::string& prepare,
                                       const std::vector<std::string>& args) {
    const std::string script =
        "set -e; state=$1; saved=$2; before=$3; after=$4; shift 4\n"
        "mount -t tmpfs -o size=" +
        size +
        " tmpfs \"$state\"\n"
        "cp -a \"$saved/.\" \"$state\"\n" +
        prepare +
        "\n"
        "cp \"$state/zunta.sqlite\" \"$before\"\n"
        "set +e; \"$@\"; status=$?\n"
        "cp \"$state/zunta.sqlite\" \"$after\"; exit $status\n";
    return sandbox.runInMountNamespace(
        script,
        {sandbox.stateDir().string(), saved.string(), (sandbox.root() / "before.sqlite").string(),
         (sandbox.root() / "after.sqlite").string()},
        args);
  }
  bool databaseUnchanged() const {
    return readText(sandbox.root() / "before.sqlite") == readText(sandbox.root() / "after.sqlite") &&
           !readText(sandbox.root() / "after.sqlite").empty();
  }

  std::string file() const { return (sandbox.stateDir() / "zunta.sqlite").string(); }

  ZuntaSandbox sandbox;
  fs::path saved = sandbox.root() / "saved state";
};

TEST_F(StoreErrors, AFileThatIsNotADatabase) {
  writeText(sandbox.stateDir() / "zunta.sqlite", "notas do usuário, não um banco de dados\n");
  for (const auto& args : std::vector<std::vector<std::string>>{{"ls"}, {"log", "x"}, {"new", "tarefa"}}) {
    auto result = sandbox.run(args);
    EXPECT_EQ(result.status, 1) << args[0];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "Error: O arquivo não é um banco de dados: " + file() + " (file is not a database)\n");
  }
  EXPECT_EQ(readText(sandbox.stateDir() / "zunta.sqlite"), "notas do usuário, não um banco de dados\n");
  EXPECT_FALSE(fs::exists(sandbox.stateDir() / "backups"));
}

TEST_F(StoreErrors, AReadOnlyStateFolder) {
  auto result = runOnTmpfs("4m", "mount -o remount,ro \"$state\"", {"ls"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "Error: Sem permissão para gravar o banco de dados: " + file() +
                            " (unable to open database file)\n");
  EXPECT_TRUE(databaseUnchanged());

  auto below =
      runOnTmpfs("4m", "mount -o remount,ro \"$state\"; export ZUNTA_STATE_DIR=\"$state/novo\"", {"ls"});
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(below.err, "Error: Sem permissão para criar a pasta de estado: " +
                           (sandbox.stateDir() / "novo").string() + " (Read-only file system)\n");
}

TEST_F(StoreErrors, AFullDisk) {
  auto result = runOnTmpfs("512k", "dd if=/dev/zero of=\"$state/enchimento\" bs=4k 2>/dev/null || true",
                           {"new", "--agent", "shell", "--no-worktree", "tarefa"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(
      result.err.rfind("Error: Disco cheio; não foi possível gravar o banco de dados: " + file() + " (", 0),
      0u)
      << result.err;
  EXPECT_TRUE(databaseUnchanged());
}

}  // namespace
}  // namespace zunta::testing
