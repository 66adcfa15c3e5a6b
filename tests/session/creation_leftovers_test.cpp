/*
 * Runs removeAbandonedCreations and the session lifecycle's create against a real git repository
 * and checks what is gone afterwards. The tests insert creation records straight into the store,
 * with a pid that is either gone or running, and bring git to a state a creation could have
 * reached. Then they clean and compare branches, folders, git's worktree list and the records
 * left. The record helper derives path and branch from a slug, so the git state must sit at
 * trees/slug and zunta/slug for the record to cover it.
 */
#include "session/creation_leftovers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "store/creation_record.h"
#include "store/session_record.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session::testing {
namespace {

namespace fs = std::filesystem;

// A repository and the records a creation killed midway leaves, with what git made of it by then.
class CreationLeftovers : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    repo = makeRepository("loja");
    trees = root / ".zunta-worktrees" / "loja";
  }
  bool branchExists(const std::string& branch) {
    // The full refs/heads/ name keeps a tag or remote branch of the same name from counting.
    return run({"rev-parse", "--verify", "--quiet", "refs/heads/" + branch}).ok();
  }
  foundation::Shell::Result run(const std::vector<std::string>& args, const std::string& program = "git") {
    std::vector<std::string> all = args;
    // Git gets the repository and an identity up front. Another program gets its arguments
    // untouched, so the call through timeout spells out git -C itself.
    if (program == "git")
      all.insert(all.begin(), {"-C", repo, "-c", "user.name=T", "-c", "user.email=t@x.invalid"});
    return foundation::Shell::run(host, *host.tools().locate(program), all);
  }
  // The worktrees git lists, the main checkout left out.
  std::vector<std::string> linkedWorktrees() {
    std::vector<std::string> paths;
    // The prefix "worktree " is 9 characters, so "worktree /tmp/a" yields "/tmp/a". The main
    // checkout is told apart by text, so repo must be spelled as git prints it.
    for (const auto& line : foundation::splitLines(run({"worktree", "list", "--porcelain"}).out))
      if (line.rfind("worktree ", 0) == 0 && line.substr(9) != repo) paths.push_back(line.substr(9));
    return paths;
  }
  store::SessionCreation record(const std::string& slug, long long pid, std::optional<bool> branchIsNew = {},
                                bool folderIsNew = true) {
    store::SessionCreation r;
    r.sessionId = "0000" + slug;
    r.repository = repo;
    r.worktreePath = (trees / slug).string();
    r.branch = "zunta/" + slug;
    r.branchIsNew = branchIsNew;
    r.folderIsNew = folderIsNew;
    r.pid = pid;
    r.startedAt = std::chrono::system_clock::now();
    store().write([&](store::WriteTransaction& tx) { tx.insert(r); });
    return r;
  }
  size_t records() {
    return store().read([](store::ReadTransaction& tx) { return tx.sessionCreations(); }).size();
  }
  // No process has the number pid_max.
  long long gonePid() { return std::stoll(readText("/proc/sys/kernel/pid_max")); }

  std::string repo;
  fs::path trees;
};

TEST_F(CreationLeftovers, WhatAKilledCreationLeftIsRemovedAndNothingElse) {
  struct Case {
    std::string slug;
    std::function<void(const std::string& path, const std::string& branch)> madeByThen;
    // Empty means the record does not say whether the branch is new: the cases then expect a bare
    // branch to go and one with its own commit to stay. With false, even a bare branch stays.
    std::optional<bool> branchIsNew;
    bool folderIsNew;
    bool creatorRuns;
    bool branchStays, folderStays;
  };
  const auto worktree = [&](const std::string& path, const std::string& branch) {
    ASSERT_TRUE(run({"worktree", "add", "-q", "-b", branch, "--", path}).ok());
  };
  const auto commitOn = [&](const std::string& branch) {
    run({"branch", branch});
    // Drops the 6 characters of "zunta/", so "zunta/branch-com-trabalho" gives
    // "add-branch-com-trabalho", outside trees.
    const std::string added = (root / ("add-" + branch.substr(6))).string();
    run({"worktree", "add", "-q", "--", added, branch});
    // The file is not staged, so the commit needs --allow-empty and the removal below needs
    // --force, as git refuses to remove a worktree with untracked files.
    std::ofstream(fs::path(added) / "trabalho.txt") << "feito\n";
    foundation::Shell::run(host, *host.tools().locate("git"),
                           {"-C", added, "-c", "user.name=T", "-c", "user.email=t@x.invalid", "commit", "-q",
                            "--allow-empty", "-m", "trabalho"});
    run({"worktree", "remove", "--force", "--", added});
  };
  const std::vector<Case> cases{
      {"nada", [](auto&, auto&) {}, {}, true, false, false, false},
      {"so-o-branch",
       [&](auto&, auto& b) {
         run({"branch", b});
       },
       {},
       true,
       false,
       false,
       false},
      {"inteiro", worktree, {}, true, false, false, false},
      {"trancado",
       [&](auto& p, auto& b) {
         worktree(p, b);
         run({"worktree", "lock", "--", p});
       },
       {},
       true,
       false,
       false,
       false},
      {"pasta-solta",
       [](auto& p, auto&) {
         // Git has no worktree entry for this folder, so git worktree remove could not delete it.
         fs::create_directories(p);
         std::ofstream(fs::path(p) / "meio.txt") << "x\n";
       },
       {},
       true,
       false,
       false,
       false},
      {"branch-com-trabalho", [&](auto&, auto& b) { commitOn(b); }, {}, true, false, true, false},
      {"branch-do-usuario",
       [&](auto&, auto& b) {
         // Git's state is the same as in so-o-branch; the false in the record is what saves the
         // branch.
         run({"branch", b});
       },
       false, true, false, true, false},
      {"pasta-que-havia",
       [](auto& p, auto&) {
         fs::create_directories(p);
         std::ofstream(fs::path(p) / "do-usuario.txt") << "x\n";
       },
       {},
       false,
       false,
       false,
       true},
      {"criador-vivo", worktree, {}, true, true, true, true},
  };
  for (const auto& c : cases) {
    const std::string path = (trees / c.slug).string();
    fs::create_directories(trees);
    c.madeByThen(path, "zunta/" + c.slug);
    // The parent process plays the living creator: it runs, and its pid is not this process's own.
    record(c.slug, c.creatorRuns ? ::getppid() : gonePid(), c.branchIsNew, c.folderIsNew);
  }
  // Zero seconds gives a locked worktree no waiting time, so trancado goes in this same pass.
  removeAbandonedCreations(store(), tools(), std::chrono::seconds(0));

  for (const auto& c : cases) {
    const std::string path = (trees / c.slug).string();
    EXPECT_EQ(branchExists("zunta/" + c.slug), c.branchStays) << c.slug;
    EXPECT_EQ(fs::exists(path), c.folderStays) << c.slug;
    if (c.slug == "pasta-que-havia") {
      EXPECT_TRUE(fs::exists(fs::path(path) / "do-usuario.txt"));
    }
  }
  // Git's own list is checked too, since deleting a folder by hand would leave its worktree entry
  // behind.
  EXPECT_EQ(linkedWorktrees(), std::vector<std::string>{(trees / "criador-vivo").string()});
  EXPECT_EQ(records(), 1u) << "only the record of the creation that runs stays";
  EXPECT_TRUE(branchExists("main"));
}

// A `worktree add` that outlived its creator holds its worktree locked while it makes it: left alone
// for a while, then removed all the same (a git killed midway leaves the lock for good).
TEST_F(CreationLeftovers, ALockedWorktreeIsLeftForAWhile) {
  const std::string path = (trees / "ainda").string();
  fs::create_directories(trees);
  ASSERT_TRUE(run({"worktree", "add", "-q", "-b", "zunta/ainda", "--", path}).ok());
  run({"worktree", "lock", "--", path});
  record("ainda", gonePid());
  // The lock was made a moment ago, well within 120 seconds, so this pass must leave it.
  removeAbandonedCreations(store(), tools(), std::chrono::seconds(120));
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(records(), 1u);
  // The record is now this process's: taken over once its creator was gone.
  EXPECT_EQ(store().read([](store::ReadTransaction& tx) { return tx.sessionCreations(); }).at(0).pid,
            ::getpid());
  // The first pass put this running process's pid in the record, so a gone one is written back
  // before the second. The update has no WHERE because the table holds a single row.
  store().write([&](store::WriteTransaction& tx) {
    tx.execute(R"(UPDATE "sessionCreation" SET "pid" = ?)", {gonePid()});
  });
  removeAbandonedCreations(store(), tools(), std::chrono::seconds(0));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(branchExists("zunta/ainda"));
  EXPECT_EQ(records(), 0u);
}

// A real git killed at any point of making the worktree leaves nothing the cleaning does not remove.
TEST_F(CreationLeftovers, AGitKilledAtAnyPointLeavesNothingBehind) {
  fs::create_directories(trees);
  // Milliseconds, padded below to three decimals: 5 becomes 0.005 and 40 becomes 0.040, so values
  // must stay under 100. For timeout a duration of 0 means no limit, so the first round lets git
  // finish.
  for (int delay : {0, 1, 2, 3, 5, 8, 12, 20, 40}) {
    const std::string slug = "morto-" + std::to_string(delay);
    const std::string path = (trees / slug).string();
    record(slug, gonePid());
    // KILL cannot be caught, so git gets no chance to tidy up. The result is ignored, as both a
    // killed and a finished git are valid starting points.
    run({"-s", "KILL", "0." + std::string(delay < 10 ? "00" : "0") + std::to_string(delay), "git", "-C", repo,
         "worktree", "add", "-q", "-b", "zunta/" + slug, "--", path},
        "timeout");
  }
  removeAbandonedCreations(store(), tools(), std::chrono::seconds(0));
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(linkedWorktrees().empty());
  EXPECT_EQ(foundation::trimWhitespace(run({"branch", "--list", "zunta/*"}).out), "");
  // The trees folder may be gone or still be there empty; both pass.
  EXPECT_FALSE(fs::exists(trees) && !fs::is_empty(trees));
}

// A creation removes what earlier ones left before it makes its own; one whose git fails leaves no
// record and takes nothing of the user's.
TEST_F(CreationLeftovers, TheNextCreationCleansAndAFailedOneLeavesNoRecord) {
  fs::create_directories(trees);
  ASSERT_TRUE(run({"worktree", "add", "-q", "-b", "zunta/antes", "--", (trees / "antes").string()}).ok());
  record("antes", gonePid());
  auto r = request(project(repo), "nova");
  r.startNow = false;
  // Nothing here calls the cleaning directly: create has to do it.
  store::Session made = lifecycle().create(r);
  EXPECT_FALSE(branchExists("zunta/antes"));
  EXPECT_EQ(linkedWorktrees(), std::vector<std::string>{made.worktreePath});
  // Zero also shows that a creation which succeeds drops its own record.
  EXPECT_EQ(records(), 0u);

  auto onMain = request(project(repo), "no main");
  onMain.branch = "main";  // checked out in the project folder: git refuses a worktree of it
  EXPECT_THROW(lifecycle().create(onMain), foundation::ZuntaError);
  EXPECT_EQ(records(), 0u);
  // The failed creation named a branch that was there before it, so undoing it must not delete
  // main.
  EXPECT_TRUE(branchExists("main"));
  EXPECT_EQ(linkedWorktrees(), std::vector<std::string>{made.worktreePath});
}

}  // namespace
}  // namespace zunta::session::testing
