/*
 * Runs the git driver against real repositories built in a temporary folder. The fixtures' own git
 * helper brings a repository into a state, then the driver is asked about it or told to change it,
 * and the answer is compared with the disk. Queries answer with an empty, zero or false value
 * outside a repository, while refused changes throw. The environment file tests extend the same
 * fixture and need a worktree to exist before files are copied into it.
 */
#include "foundation/git.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/zunta_error.h"
#include "host_fixtures.h"

namespace zunta::foundation {
namespace {

using hosttest::git;
using hosttest::writeText;
using zunta::testing::readText;

class GitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    hosttest::makeRepository(repo);
  }

  zunta::testing::TempFolder temp;
  std::filesystem::path repo = temp / "proj";
  Git driver = zunta::testing::gitDriver();
};

TEST_F(GitTest, QueriesAnswerSoftOutsideARepository) {
  auto outside = temp / "fora";
  std::filesystem::create_directories(outside);
  // These answers suppose that the temporary folder lies in no repository itself, since git
  // searches the parent folders too.
  EXPECT_EQ(driver.repositoryRoot(outside), std::nullopt);
  EXPECT_EQ(driver.currentBranch(outside), std::nullopt);
  EXPECT_EQ(driver.mainRepositoryRoot(outside), std::nullopt);
  EXPECT_FALSE(driver.isLinkedWorktree(outside.string()));
  EXPECT_FALSE(driver.hasCommits(outside));
  EXPECT_FALSE(driver.hasUncommittedChanges(outside));
  EXPECT_EQ(driver.changedFileCount(outside), 0);
  EXPECT_EQ(driver.unpushedCommits(outside, "main"), 0);
  EXPECT_TRUE(driver.copyEnvFiles(outside, (temp / "wt").string()).empty());
  const Git::Checkout none = driver.checkout(outside);
  EXPECT_EQ(none.root, std::nullopt);
  EXPECT_FALSE(none.hasCommits);
}

TEST_F(GitTest, RootsBranchesAndCommits) {
  std::filesystem::create_directories(repo / "src" / "deep");
  EXPECT_EQ(driver.repositoryRoot(repo / "src" / "deep"), repo.string());
  EXPECT_EQ(driver.currentBranch(repo), "main");
  EXPECT_TRUE(driver.hasCommits(repo));
  EXPECT_TRUE(driver.branchExists(repo, "main"));
  EXPECT_FALSE(driver.branchExists(repo, "mai"));
  EXPECT_FALSE(driver.hasUpstream(repo, "main"));

  git(repo, {"checkout", "-q", "--detach"});
  EXPECT_EQ(driver.currentBranch(repo), std::nullopt);

  auto empty = temp / "vazio";
  std::filesystem::create_directories(empty);
  git(empty, {"init", "-q"});
  EXPECT_FALSE(driver.hasCommits(empty));
  std::optional<Git::Checkout> unborn;
  EXPECT_EQ(driver.mainRepositoryRoot(empty.string(), unborn), empty.string());
  ASSERT_TRUE(unborn.has_value());
  EXPECT_FALSE(unborn->hasCommits);

  // One run of git tells what the three queries tell.
  struct Case {
    std::filesystem::path folder;
    bool hasCommits;
    std::optional<std::string> branch;
  };
  git(repo, {"checkout", "-q", "main"});
  std::filesystem::create_directories(empty / "sub");
  for (const auto& c :
       {Case{repo / "src" / "deep", true, "main"}, Case{empty / "sub", false, std::nullopt}}) {
    const Git::Checkout found = driver.checkout(c.folder);
    EXPECT_EQ(found.root, driver.repositoryRoot(c.folder)) << c.folder;
    EXPECT_EQ(found.hasCommits, c.hasCommits) << c.folder;
    // In the repository without commits the branch is empty too, although git init has already
    // named one in HEAD.
    EXPECT_EQ(found.branch, c.branch) << c.folder;
  }
  git(repo, {"checkout", "-q", "--detach"});
  // A detached HEAD has no branch either, so hasCommits is what tells it from a repository without
  // commits.
  EXPECT_EQ(driver.checkout(repo).branch, std::nullopt);
  EXPECT_TRUE(driver.checkout(repo).hasCommits);
}

TEST_F(GitTest, ChangesCountEachShortStatusLine) {
  EXPECT_FALSE(driver.hasUncommittedChanges(repo));
  writeText(repo / "novo.txt", "x");
  EXPECT_TRUE(driver.hasUncommittedChanges(repo));
  EXPECT_EQ(driver.changedFileCount(repo), 1);
  git(repo, {"mv", "README.md", "LEIAME.md"});
  EXPECT_EQ(driver.changedFileCount(repo), 2);  // the rename is one line
}

TEST_F(GitTest, UnpushedCommitsFallBackToTheBase) {
  git(repo, {"checkout", "-q", "-b", "feature"});
  // With neither an upstream nor a base there is nothing to compare with, and the count is 0.
  EXPECT_EQ(driver.unpushedCommits(repo), 0);
  writeText(repo / "a.txt", "a");
  git(repo, {"add", "a.txt"});
  git(repo, {"commit", "-q", "-m", "a"});
  writeText(repo / "b.txt", "b");
  git(repo, {"add", "b.txt"});
  git(repo, {"commit", "-q", "-m", "b"});
  EXPECT_EQ(driver.unpushedCommits(repo, "main"), 2);
  EXPECT_EQ(driver.unpushedCommits(repo, "nao-existe"), 0);
  EXPECT_EQ(driver.unpushedCommits(repo, "--all"), 0);  // never read as an option

  // With an upstream the upstream wins over the base.
  auto remote = temp / "remote.git";
  git(temp.path(), {"init", "-q", "--bare", remote.string()});
  git(repo, {"remote", "add", "origin", remote.string()});
  git(repo, {"push", "-q", "-u", "origin", "feature"});
  EXPECT_TRUE(driver.hasUpstream(repo, "feature"));
  // Against main the count would still be 2; the pushed upstream makes it 0.
  EXPECT_EQ(driver.unpushedCommits(repo, "main"), 0);
}

TEST_F(GitTest, WorktreesMapToTheMainCheckout) {
  auto path = temp / ".zunta-worktrees" / "proj" / "s1";
  // Returns true when the call created the branch and false when the branch was there before, as
  // further down. The parent folders don't exist yet.
  EXPECT_TRUE(driver.addWorktree(repo.string(), path.string(), "zunta/s1-abcd"));  // a branch of its own
  EXPECT_TRUE(std::filesystem::exists(path / "README.md"));
  EXPECT_EQ(driver.currentBranch(path), "zunta/s1-abcd");
  EXPECT_EQ(driver.mainRepositoryRoot(path), repo.string());
  EXPECT_EQ(driver.mainRepositoryRoot(repo), repo.string());
  EXPECT_EQ(driver.repositoryRoot(path), path.string());
  EXPECT_TRUE(driver.isLinkedWorktree(path.string()));
  EXPECT_FALSE(driver.isLinkedWorktree(repo.string()));
  std::filesystem::create_directories(repo / "src");
  EXPECT_FALSE(driver.isLinkedWorktree((repo / "src").string()));

  // The main checkout's HEAD comes with its root from the same run, but not a linked worktree's.
  std::optional<Git::Checkout> main;
  std::filesystem::create_directories(repo / "src");
  EXPECT_EQ(driver.mainRepositoryRoot((repo / "src").string(), main), repo.string());
  ASSERT_TRUE(main.has_value());
  EXPECT_EQ(main->root, repo.string());
  EXPECT_EQ(main->branch, "main");
  EXPECT_TRUE(main->hasCommits);
  // The variable still holds the checkout from the call above, so the driver must clear it;
  // otherwise the caller would take an old answer for this worktree's.
  EXPECT_EQ(driver.mainRepositoryRoot(path.string(), main), repo.string());
  EXPECT_FALSE(main.has_value());

  // An existing branch is checked out as it is; the base is ignored.
  driver.removeWorktree(repo.string(), path.string(), false);
  EXPECT_FALSE(std::filesystem::exists(path));
  // Removing the worktree left its branch in place, so this call reuses it and returns false. The
  // unknown base would make git fail if it were passed on.
  EXPECT_FALSE(driver.addWorktree(repo.string(), path.string(), "zunta/s1-abcd", "does-not-exist"));
  EXPECT_EQ(driver.currentBranch(path), "zunta/s1-abcd");

  writeText(path / "sujo.txt", "x");
  EXPECT_THROW(driver.removeWorktree(repo.string(), path.string(), false), ZuntaError);
  driver.removeWorktree(repo.string(), path.string(), true);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// A folder's name may hold line feeds and blanks at either end: every path git prints is taken whole,
// so such a repository keeps its worktrees.
TEST_F(GitTest, PathsWithLineFeedsAndBlanksAreTakenWhole) {
  // The names put a line feed in the middle, at the end of a parent folder and at the very end,
  // and blanks at both ends. Trimming git's output or reading it by lines would cut them: fim plus
  // its line feed would come back as fim.
  for (const std::string name : {"nl\nine", "a\n/b", " espaço \t", "fim\n"}) {
    SCOPED_TRACE(name);
    const std::filesystem::path folder = temp / name;
    hosttest::makeRepository(folder);
    EXPECT_EQ(driver.repositoryRoot(folder), folder.string());
    const Git::Checkout found = driver.checkout(folder.string());
    EXPECT_EQ(found.root, folder.string());
    EXPECT_TRUE(found.hasCommits);
    EXPECT_EQ(found.branch, "main");
    std::optional<Git::Checkout> main;
    EXPECT_EQ(driver.mainRepositoryRoot(folder.string(), main), folder.string());
    if (main) {
      EXPECT_EQ(main->root, folder.string());
    }

    const auto worktree = temp / ".zunta-worktrees" / name / "s1";
    EXPECT_TRUE(driver.addWorktree(folder.string(), worktree.string(), "zunta/s1"));
    EXPECT_EQ(driver.mainRepositoryRoot(worktree.string()), folder.string());
    EXPECT_TRUE(driver.isLinkedWorktree(worktree.string()));
    EXPECT_FALSE(driver.isLinkedWorktree(folder.string()));
    EXPECT_EQ(driver.checkout(worktree.string()).branch, "zunta/s1");
  }
}

TEST_F(GitTest, NewBranchStartsAtTheBase) {
  // HEAD stays on outra, so a new branch that ignored its base would start one commit past main,
  // hold outra.txt and count 1 below.
  git(repo, {"checkout", "-q", "-b", "outra"});
  writeText(repo / "outra.txt", "o");
  git(repo, {"add", "outra.txt"});
  git(repo, {"commit", "-q", "-m", "outra"});
  auto path = temp / "wt-base";
  driver.addWorktree(repo.string(), path.string(), "nova", "main");
  EXPECT_FALSE(std::filesystem::exists(path / "outra.txt"));
  EXPECT_EQ(driver.unpushedCommits(path.string(), "main"), 0);
}

TEST_F(GitTest, OptionLikeNamesAreRefused) {
  auto path = (temp / "wt").string();
  // Git would read these names as options, so they are refused as invalid before anything is
  // changed: afterwards neither the folder nor the branch ok exists, though ok itself is a valid
  // name.
  const struct {
    std::string branch;
    std::optional<std::string> base;
    std::string message;
  } cases[] = {
      {"-b", std::nullopt, "Nome de branch inválido: -b"},
      {"--orphan", std::nullopt, "Nome de branch inválido: --orphan"},
      {"ok", "--detach", "Base inválida: --detach"},
  };
  for (const auto& c : cases) {
    try {
      driver.addWorktree(repo.string(), path, c.branch, c.base);
      // ADD_FAILURE records the failure and lets the remaining cases run, where FAIL would leave
      // the test.
      ADD_FAILURE() << c.branch;
    } catch (const ZuntaError& error) {
      EXPECT_EQ(error.kind(), ZuntaError::Kind::invalid) << c.branch;
      EXPECT_STREQ(error.what(), c.message.c_str());
    }
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(driver.branchExists(repo, "ok"));
  // The branch questions of a creation's clean-up refuse them alike.
  for (const std::function<void()>& asked :
       std::vector<std::function<void()>>{[&] { driver.branchLockFile(repo.string(), "-b"); },
                                          [&] { driver.commitsOnlyOn(repo.string(), "-b"); }}) {
    try {
      asked();
      ADD_FAILURE() << "an option taken for a branch";
    } catch (const ZuntaError& error) {
      EXPECT_STREQ(error.what(), "Nome de branch inválido: -b");
    }
  }
}

TEST_F(GitTest, FailedChangesCarryTheCommandAndGitsOutput) {
  // The commit on this branch is not in main, which is why git refuses to delete it without force.
  git(repo, {"checkout", "-q", "-b", "unmerged"});
  writeText(repo / "u.txt", "u");
  git(repo, {"add", "u.txt"});
  git(repo, {"commit", "-q", "-m", "u"});
  git(repo, {"checkout", "-q", "main"});
  try {
    driver.deleteBranch(repo.string(), "unmerged", false);
    FAIL() << "expected a refusal";
  } catch (const ZuntaError& error) {
    EXPECT_EQ(error.kind(), ZuntaError::Kind::commandFailed);
    // The error keeps the command and git's own text apart, and its message begins with Falhou and
    // that command; rfind from position 0 is a test for a prefix. Of git's text the branch name is
    // checked, not the wording.
    EXPECT_EQ(error.argument(), "git branch -d unmerged");
    EXPECT_NE(error.output().find("unmerged"), std::string::npos);
    EXPECT_EQ(std::string(error.what()).rfind("Falhou: git branch -d unmerged\n", 0), 0u);
  }
  driver.renameBranch(repo.string(), "unmerged", "renomeado");
  EXPECT_TRUE(driver.branchExists(repo, "renomeado"));
  driver.deleteBranch(repo.string(), "renomeado", true);
  EXPECT_FALSE(driver.branchExists(repo, "renomeado"));
}

TEST_F(GitTest, AddWorktreeReportsAParentItCannotCreate) {
  writeText(temp / "arquivo", "x");
  // arquivo is a plain file, so no folder can be made below it. This fails with a filesystem error
  // before the branch is made, and no b is left behind.
  EXPECT_THROW(driver.addWorktree(repo.string(), (temp / "arquivo" / "wt").string(), "b"),
               std::filesystem::filesystem_error);
  EXPECT_FALSE(driver.branchExists(repo, "b"));
}

class CopyEnvFilesTest : public GitTest {
 protected:
  void SetUp() override {
    GitTest::SetUp();
    // The pattern .env* also covers .envrc and .environment, so when those are not copied it is
    // their name that decides, not git's ignore state.
    writeText(repo / ".gitignore",
              ".env*\nenv\n.envrc\nsecrets/\nconfigura*.json\nlocal.txt\nnode_modules/\n");
    git(repo, {"add", ".gitignore"});
    git(repo, {"commit", "-q", "-m", "ignore"});
  }

  // The order matters: the driver copies into a worktree that exists already. The result lists the
  // copied paths relative to the root.
  std::vector<std::string> copyToNewWorktree() {
    driver.addWorktree(repo.string(), worktree.string(), "wt");
    return driver.copyEnvFiles(repo.string(), worktree.string());
  }

  std::filesystem::path worktree = temp / "wt";
};

TEST_F(CopyEnvFilesTest, CopiesIgnoredEnvironmentFilesWithTheirMode) {
  writeText(repo / ".env", "SEGREDO=1\n", 0600);
  for (const char* name : {".env.local", ".env-dev", ".env_test", "api/.env", ".envrc", "env", ".environment",
                           "node_modules/.env"}) {
    writeText(repo / name, name);
  }
  auto copied = copyToNewWorktree();
  // The names taken are .env alone or followed by a dot, a hyphen or an underscore; .envrc, env
  // and .environment are left, and so is the file under node_modules. The result is in byte order:
  // hyphen before dot before underscore, with api last.
  EXPECT_EQ(copied, (std::vector<std::string>{".env", ".env-dev", ".env.local", ".env_test", "api/.env"}));
  EXPECT_EQ(readText(worktree / ".env"), "SEGREDO=1\n");
  EXPECT_EQ(hosttest::modeOf(worktree / ".env"), 0600u);
  for (const char* name : {".envrc", "env", ".environment", "node_modules/.env"}) {
    EXPECT_FALSE(std::filesystem::exists(worktree / name)) << name;
  }
}

TEST_F(CopyEnvFilesTest, WorktreeIncludeBringsAccentedAndNestedIgnoredFiles) {
  writeText(repo / ".env", "K=v\n", 0600);
  writeText(repo / "configuração.json", "{}", 0640);
  writeText(repo / "secrets" / "a.json", "a");
  writeText(repo / "secrets" / "b.txt", "b");
  writeText(repo / "tracked.json", "t");
  git(repo, {"add", "tracked.json"});
  git(repo, {"commit", "-q", "-m", "t"});
  writeText(repo / ".worktreeinclude", "configuração.json\nsecrets/*.json\ntracked.json\nsolto.json\n");
  writeText(repo / "solto.json", "not ignored by git");

  auto copied = copyToNewWorktree();
  EXPECT_EQ(copied, (std::vector<std::string>{".env", "configuração.json", "secrets/a.json"}));
  EXPECT_EQ(readText(worktree / "configuração.json"), "{}");
  EXPECT_EQ(hosttest::modeOf(worktree / "configuração.json"), 0640u);
  EXPECT_EQ(hosttest::modeOf(worktree / ".env"), 0600u);
  EXPECT_FALSE(std::filesystem::exists(worktree / "secrets" / "b.txt"));
  EXPECT_FALSE(std::filesystem::exists(worktree / "solto.json"));
}

TEST_F(CopyEnvFilesTest, NeverOverwritesAndSkipsTrackedFiles) {
  writeText(repo / ".env.tracked", "tracked");
  // The name matches .env*, so it takes -f to track it. The worktree then gets the file from the
  // checkout, not from the copy.
  git(repo, {"add", "-f", ".env.tracked"});
  git(repo, {"commit", "-q", "-m", "tracked env"});
  writeText(repo / ".env", "novo");
  // Done without copyToNewWorktree, because a different .env has to be put in place between the
  // two steps.
  driver.addWorktree(repo.string(), worktree.string(), "wt");
  writeText(worktree / ".env", "antigo");
  EXPECT_TRUE(driver.copyEnvFiles(repo.string(), worktree.string()).empty());
  EXPECT_EQ(readText(worktree / ".env"), "antigo");
}

// A branch may commit a link where the checkout has a folder: what the link names is never written.
TEST_F(CopyEnvFilesTest, NeverCopiesThroughALinkTheWorktreeHolds) {
  const auto outside = temp / "fora";
  std::filesystem::create_directories(outside);
  git(repo, {"checkout", "-q", "-b", "ligada"});
  std::filesystem::create_directory_symlink(outside, repo / "api");
  git(repo, {"add", "api"});
  git(repo, {"commit", "-q", "-m", "api como link"});
  // Back on main git removes the link, so the next line makes a real folder api. With the link
  // still there the secret would be written into outside.
  git(repo, {"checkout", "-q", "main"});
  writeText(repo / "api" / ".env", "SEGREDO=1\n");
  writeText(repo / ".env", "RAIZ=1\n");
  driver.addWorktree(repo.string(), worktree.string(), "ligada");
  ASSERT_TRUE(std::filesystem::is_symlink(worktree / "api"));
  // The file at the root is still copied; one refused path doesn't stop the rest.
  EXPECT_EQ(driver.copyEnvFiles(repo.string(), worktree.string()), std::vector<std::string>{".env"});
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(CopyEnvFilesTest, ConsidersOnlyTheFirstFiveThousandInTextOrder) {
  // Ten files more than the limit. Zero padding makes text order the same as number order, so the
  // 5000 kept run from .env.00000 to .env.04999.
  for (int i = 0; i < 5010; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, ".env.%05d", i);
    writeText(repo / name, "");
  }
  auto copied = copyToNewWorktree();
  ASSERT_EQ(copied.size(), 5000u);
  EXPECT_EQ(copied.back(), ".env.04999");
  EXPECT_FALSE(std::filesystem::exists(worktree / ".env.05000"));
}

}  // namespace
}  // namespace zunta::foundation
