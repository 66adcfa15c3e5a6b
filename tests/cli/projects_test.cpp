// `zunta projects` and `zunta projects set` from a user's repository.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/repository_sandbox.h"
#include "foundation/text.h"

namespace zunta::testing {
namespace {

class Projects : public RepositorySandbox {
 protected:
  // An empty global git configuration keeps the settings of whoever runs the tests out of the
  // results.
  Projects() { sandbox.set("GIT_CONFIG_GLOBAL", "/dev/null"); }

  // quote() returns text as an SQL literal and a null as the word NULL, so a cleared field reads
  // `NULL`, an empty string would read `''` and dev reads `'dev'`. The column name is joined into
  // the statement because a name cannot be bound, so pass literals here.
  std::string column(const std::string& name) {
    return sandbox.sql("SELECT coalesce(quote(" + name + "), 'NULL') FROM project WHERE path = ?",
                       repo.path().string());
  }
};

TEST_F(Projects, ListsEveryProjectWithItsSessionsAndAgent) {
  // Run inside the repository before anything has used it: being there does not make it a project.
  // With no rows the header is as narrow as its own words.
  auto none = zunta({"projects"});
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "ID  NOME  SESSÕES  AGENTE  CAMINHO\n");

  // two finished sessions in the repository's project, none in a second one
  const auto backup = sandbox.root() / "backup.json";
  // p1 takes the repository's real path, while p2's path need not exist. p1 has no default agent,
  // which the listing shows as `-`.
  writeText(
      backup,
      nlohmann::json{
          {"tables",
           {{"projects",
             {{{"id", "p1"}, {"path", repo.path().string()}, {"name", "Loja"}},
              {{"id", "p2"}, {"path", "/srv/açaí"}, {"name", "açaí"}, {"default_agent", "codex"}}}},
            {"sessions", {{{"id", "s1"}, {"project_id", "p1"}}, {{"id", "s2"}, {"project_id", "p1"}}}}}}}
          .dump());
  ASSERT_EQ(zunta({"import", "quov", "--backup", backup.string()}).status, 0);
  // The import gives projects new ids and keeps the old ones in quovId, so the ids the listing
  // will show have to be looked up.
  const std::string loja = sandbox.sql("SELECT substr(id, 1, 8) FROM project WHERE quovId = 'p1'");
  const std::string acai = sandbox.sql("SELECT substr(id, 1, 8) FROM project WHERE quovId = 'p2'");

  auto listed = zunta({"projects"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // by name, case-insensitively; accented names count their letters once
  EXPECT_EQ(listed.out, "ID        NOME  SESSÕES  AGENTE  CAMINHO\n" + acai +
                            "  açaí  0        codex   /srv/açaí\n" + loja + "  Loja  2        -       " +
                            repo.path().string() + "\n");
  EXPECT_EQ(zunta({"projects", "ls"}).out, listed.out);
}

TEST_F(Projects, SetWritesOnlyTheGivenFields) {
  auto set = zunta({"projects", "set", ".", "--base", "dev", "--setup", "make setup", "--provider",
                    "openrouter", "--worktree-root", "/tmp/arvores"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "ok: loja\n");
  EXPECT_EQ(column("baseBranch"), "'dev'");
  EXPECT_EQ(column("defaultProvider"), "'openrouter'");

  // One run tries the three things an option can do: a value is written, an empty value clears the
  // field, and a missing option leaves it alone.
  auto changed = zunta({"projects", "set", ".", "--agent", "codex", "--base", ""});
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(changed.out, "ok: loja\n");
  EXPECT_EQ(column("defaultAgent"), "'codex'");
  EXPECT_EQ(column("baseBranch"), "NULL");  // cleared
  EXPECT_EQ(column("setupScript"), "'make setup'");
  EXPECT_EQ(column("defaultProvider"), "'openrouter'");
  EXPECT_EQ(column("worktreeRoot"), "'/tmp/arvores'");

  // The full path must lead to the same project as `.` did, since column() reads the row with the
  // repository's path.
  ASSERT_EQ(zunta({"projects", "set", repo.path().string(), "--setup", "", "--worktree-root", ""}).status, 0);
  EXPECT_EQ(column("setupScript"), "NULL");
  EXPECT_EQ(column("worktreeRoot"), "NULL");
  EXPECT_EQ(column("defaultAgent"), "'codex'");

  // the agent and provider clear the same way
  auto cleared = zunta({"projects", "set", ".", "--agent", "", "--provider", ""});
  ASSERT_EQ(cleared.status, 0) << cleared.err;
  EXPECT_EQ(column("defaultAgent"), "NULL");
  EXPECT_EQ(column("defaultProvider"), "NULL");
  EXPECT_EQ(column("baseBranch"), "NULL");
}

TEST_F(Projects, SetRefusesUnknownNamesAndWritesNothing) {
  // A known value goes in first, so a refused command that still wrote `outra` would show.
  ASSERT_EQ(zunta({"projects", "set", ".", "--base", "dev"}).status, 0);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each refused command also carries a valid --base. The second has a valid --agent too, which
  // would be left behind if fields were written before the provider was checked.
  const Case cases[] = {
      {{"projects", "set", ".", "--agent", "nao-existe", "--base", "outra"},
       "Error: Agente desconhecido: nao-existe\n"},
      {{"projects", "set", ".", "--agent", "codex", "--provider", "nao-existe", "--base", "outra"},
       "Error: Provider desconhecido: nao-existe\n"},
      {{"projects", "set", "nada-assim", "--base", "outra"}, "Error: Não encontrado: projeto nada-assim\n"},
  };
  for (const auto& c : cases) {
    auto result = zunta(c.args);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.error);
  }
  EXPECT_EQ(column("baseBranch"), "'dev'");
  EXPECT_EQ(column("defaultAgent"), "NULL");
  // The name that matched nothing must not have been added as a project.
  EXPECT_EQ(sandbox.sql("SELECT count(*) FROM project"), "1");
}

TEST_F(Projects, SetOnANewFolderMakesItAProject) {
  // The folder exists but no project has its path. That is what separates it from `nada-assim`
  // above, which is refused.
  auto folder = sandbox.folder().mkdir("rascunhos");
  auto result = zunta({"projects", "set", folder.string(), "--agent", "codex"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "ok: rascunhos\n");
  EXPECT_EQ(sandbox.sql("SELECT defaultAgent FROM project WHERE path = ?", folder.string()), "codex");
}

}  // namespace
}  // namespace zunta::testing
