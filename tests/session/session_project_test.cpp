/*
 * Checks how a folder or a reference typed by the user becomes a project row. ensureProject turns
 * a path into its one project and adds it when new, while findProject takes a name, an id, the
 * start of an id or a path. The tests compare ids and count the stored rows, since a wrong match
 * would show up as a second row for the same place.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/zunta_error.h"
#include "session/project_resolver.h"
#include "session/session_fixture.h"
#include "session/session_service.h"
#include "store/project_record.h"
#include "store/zunta_store.h"

namespace zunta::session::testing {
namespace {

class ProjectResolution : public SessionFixture {};

TEST_F(ProjectResolution, EveryFolderOfARepositoryMapsToTheMainCheckout) {
  std::string repo = makeRepository("principal");
  std::filesystem::create_directories(std::filesystem::path(repo) / "src" / "lib");
  // The linked worktree lies beside the repository, not in it, so only git can tell that both
  // belong together.
  git(repo, {"worktree", "add", "-q", "-b", "outro", (root / "ligada").string()});

  store::Project main = projects().ensureProject(repo);
  EXPECT_EQ(main.path, repo);
  EXPECT_EQ(main.name, "principal");
  // Has a parent step and a trailing slash, and names a subfolder: it must be normalized and then
  // taken up to the checkout's root.
  EXPECT_EQ(projects().ensureProject(repo + "/src/lib/../lib/").id, main.id);
  EXPECT_EQ(projects().ensureProject((root / "ligada").string()).id, main.id);
  EXPECT_EQ(store().projects().size(), 1u);
}

TEST_F(ProjectResolution, HomeIsTheGeneralProject) {
  store::Project general = projects().generalProject();
  EXPECT_EQ(general.name, "Geral");
  EXPECT_EQ(general.path, (root / "home").string());
  EXPECT_EQ(projects().ensureProject("~").id, general.id);
  EXPECT_EQ(projects().ensureProject("~/").id, general.id);
}

TEST_F(ProjectResolution, KnownFolderIsReturnedUnchanged) {
  std::string folder = makeFolder("solta");
  store::Project first = projects().ensureProject(folder);
  EXPECT_FALSE(first.lastUsedAt.has_value());
  // Compares whole records, so a lookup that touched any field, such as lastUsedAt, would fail
  // here.
  EXPECT_EQ(projects().ensureProject(folder), first);
}

TEST_F(ProjectResolution, ProcessesResolvingOneNewFolderAtOnceShareOneProject) {
  std::string folder = makeFolder("corrida");
  // Released before the fork so that no child inherits an open database; each child opens its own.
  service.reset();
  std::vector<pid_t> children;
  for (int i = 0; i < 6; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int status = 0;
      try {
        makeService()->projects().ensureProject(folder);
      } catch (...) {
        status = 1;
      }
      // Ends the child here. Otherwise it would go on with the loop, fork more children and tear
      // down the folder the others still use.
      _exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  rewire();
  EXPECT_EQ(store().projects().size(), 1u);
}

TEST_F(ProjectResolution, FindProject) {
  store::Project alpha = projects().ensureProject(makeFolder("alpha"));
  store::Project beta = projects().ensureProject(makeFolder("beta"));

  EXPECT_EQ(projects().findProject("alpha").id, alpha.id);
  EXPECT_EQ(projects().findProject(beta.id).id, beta.id);
  EXPECT_EQ(projects().findProject(beta.path).id, beta.id);
  EXPECT_EQ(projects().findProject(alpha.id.substr(0, 8)).id, alpha.id);

  // A name that equals another project's id: the one first by name wins.
  store().write([&](store::WriteTransaction& tx) {
    // Now the same text is alpha's id and beta's name. Which row sorts first depends on the
    // generated id, so the check below asks the store instead of naming one.
    tx.execute("UPDATE project SET name = ? WHERE id = ?", {alpha.id, beta.id});
  });
  store::Project byName = projects().findProject(alpha.id);
  EXPECT_EQ(byName.id, store().projects().front().id);

  // An existing folder that is no project yet becomes one.
  std::string gamma = makeFolder("gamma");
  EXPECT_EQ(projects().findProject(gamma).path, gamma);
  EXPECT_EQ(store().projects().size(), 3u);

  for (const std::string& ref : {std::string("nada"), std::string("")}) {
    try {
      projects().findProject(ref);
      ADD_FAILURE() << ref;
    } catch (const foundation::ZuntaError& e) {
      EXPECT_EQ(std::string(e.what()), "Não encontrado: projeto " + ref);
    }
  }
}

}  // namespace
}  // namespace zunta::session::testing
