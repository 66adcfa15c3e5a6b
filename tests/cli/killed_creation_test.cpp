// A `new` killed at any point leaves nothing that a later run cannot see: what it made before its
// session was stored is removed by the next creation, and what it made after is a session of its own.
#include <gtest/gtest.h>

#include <set>

#include "cli/repository_sandbox.h"
#include "foundation/executable_locator.h"
#include "foundation/text.h"

namespace zunta::testing {
namespace {

class KilledCreation : public RepositorySandbox {
 protected:
  KilledCreation() { sandbox.set("ZUNTA_CLI", writePaneStandIn(sandbox.root() / "zunta-standin").string()); }

  // `zunta new` killed with SIGKILL after `seconds`: the process alone, as `kill -9` does (the git it
  // runs goes on without it), or with its whole process group, as a closed terminal does.
  void newKilledAfter(const std::string& seconds, const std::string& task, bool wholeGroup) {
    foundation::Shell::Options options;
    options.cwd = repo.path().string();
    options.env = sandbox.overrides();
    options.unset = sandbox.removed();
    if (wholeGroup) {
      // `timeout` sends its signal to its whole process group.
      foundation::Shell::run(host(), *host().tools().locate("timeout"),
                             {"-s", "KILL", seconds, ZUNTA_BINARY, "new", "--agent", "shell", task}, options);
      return;
    }
    foundation::Shell::run(host(), "/bin/sh",
                           {"-c", "\"$0\" new --agent shell \"$1\" & p=$!; sleep \"$2\"; kill -9 $p; wait $p",
                            ZUNTA_BINARY, task, seconds},
                           options);
  }
  std::set<std::string> column(const std::string& table, const std::string& name) {
    std::set<std::string> values;
    const int count = std::stoi(sandbox.sql("SELECT count(*) FROM " + table));
    for (int i = 0; i < count; ++i)
      values.insert(sandbox.sql("SELECT ifnull(" + name + ", '') FROM " + table +
                                " ORDER BY rowid LIMIT 1 OFFSET " + std::to_string(i)));
    return values;
  }
  std::set<std::string> rows(const std::string& name) { return column("session", name); }
  std::set<std::string> records(const std::string& name) { return column("sessionCreation", name); }
  std::vector<std::string> lines(const std::vector<std::string>& gitArgs) {
    std::vector<std::string> out;
    for (auto& line : foundation::splitLines(repo.git(gitArgs).out))
      if (!line.empty()) out.push_back(line);
    return out;
  }
};

// What a run of `new` left that no session names: branches, worktrees, folders under the worktree root.
TEST_F(KilledCreation, ANewKilledAtSeveralPointsLeavesNothingUnknown) {
  int n = 0;
  for (bool wholeGroup : {true, false}) {
    for (const std::string seconds :
         {"0.004", "0.008", "0.012", "0.016", "0.020", "0.025", "0.030", "0.040", "0.060", "0.090"})
      newKilledAfter(seconds, "tarefa " + std::to_string(n++), wholeGroup);
  }
  // A git whose zunta was killed alone finishes, or dies at its next word to the zunta that is gone.
  // (Its command line ends in "--" and the new worktree's path.)
  const std::string gitAdding = std::string("--") + '\0' + (sandbox.root() / ".zunta-worktrees").string();
  ASSERT_TRUE(eventually([&] { return !inAnyCommandLine(gitAdding); }));
  // Each is a session, or named by the record of the creation that made it.
  std::set<std::string> recorded = records("branch"), inRecords = records("worktreePath");
  auto expectKnown = [&](const std::set<std::string>& branches, const std::set<std::string>& worktrees) {
    for (const auto& branch : lines({"for-each-ref", "--format=%(refname:short)", "refs/heads/zunta/"}))
      EXPECT_TRUE(branches.contains(branch)) << branch << " is unknown";
    for (const auto& line : lines({"worktree", "list", "--porcelain"})) {
      if (line.rfind("worktree ", 0) != 0 || line.substr(9) == repo.path().string()) continue;
      EXPECT_TRUE(worktrees.contains(line.substr(9))) << line << " is unknown";
    }
    for (const auto& entry : fs::directory_iterator(sandbox.root() / ".zunta-worktrees" / "loja"))
      EXPECT_TRUE(worktrees.contains(entry.path().string())) << entry.path() << " is unknown";
  };
  auto known = [&](std::set<std::string> rowValues, const std::set<std::string>& recordValues) {
    rowValues.insert(recordValues.begin(), recordValues.end());
    return rowValues;
  };
  expectKnown(known(rows("branch"), recorded), known(rows("worktreePath"), inRecords));

  // Once no git of theirs can still be at work, the next creation removes them all.
  sandbox.sql("UPDATE sessionCreation SET startedAt = '2020-01-01 00:00:00.000'");
  auto later = zunta({"new", "--agent", "shell", "depois"});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM sessionCreation"), "0")
      << sandbox.sql("SELECT group_concat(worktreePath, ', ') FROM sessionCreation");
  expectKnown(rows("branch"), rows("worktreePath"));
  auto listed = zunta({"ls", "-a", "--json"});
  EXPECT_EQ(listed.status, 0) << listed.err;
}

}  // namespace
}  // namespace zunta::testing
