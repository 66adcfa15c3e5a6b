// Folders and repositories that someone else made, as a user meets them after a clone, an unpacked
// archive or in a shared folder: nothing a folder's name says runs, nothing a repository links is
// written, and the worktree root is taken only as the user's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "cli/repository_sandbox.h"
#include "foundation/hook_presets.h"

namespace zunta::testing {
namespace {

class HostileFolders : public RepositorySandbox {
 protected:
  HostileFolders() {
    writeText(sandbox.configDir() / "agents.toml",
              "[agents.casca]\nname = \"Casca\"\ncmd = \"/bin/sh\"\nstatus = \"none\"\nversion = []\n");
    writeText(precious, "meu texto\n");
    ::chmod(precious.c_str(), 0644);
    fs::create_directories(data);
    ::chmod(data.c_str(), 0755);
  }

  foundation::Shell::Result zuntaIn(const fs::path& folder, const std::vector<std::string>& args) {
    RunOptions options;
    options.cwd = folder.string();
    return sandbox.run(args, options);
  }
  // A new session in `folder`; answers its full id.
  std::string created(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<std::string> all{"new", "-a", "shell"};
    all.insert(all.end(), args.begin(), args.end());
    auto result = zuntaIn(folder, all);
    EXPECT_EQ(result.status, 0) << result.err;
    return sandbox.sql("SELECT id FROM session WHERE id LIKE ? || '%'", result.out.substr(0, 8));
  }
  std::string field(const std::string& id, const std::string& column) {
    return sandbox.sql("SELECT IFNULL(" + column + ", '(nada)') FROM session WHERE id = ?", id);
  }
  // Where the session's pane runs, once it runs.
  std::string panePath(const std::string& id) {
    const std::string name = field(id, "tmuxName");
    if (!eventually([&] { return sandbox.hasTmuxSession(name); })) return "(sem sessão tmux)";
    auto shown = sandbox.tmux({"display-message", "-p", "-t", "=" + name + ":", "#{pane_current_path}"});
    return shown.out.empty() ? "" : shown.out.substr(0, shown.out.size() - 1);
  }
  // Every file named PWN in the sandbox.
  std::vector<fs::path> planted() {
    std::vector<fs::path> found;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(sandbox.root(),
                                                    fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (it->path().filename() == "PWN") found.push_back(it->path());
    }
    return found;
  }
  void expectOutsideUnchanged() {
    EXPECT_EQ(readText(precious), "meu texto\n");
    EXPECT_EQ(fs::status(precious).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(data).permissions(), fs::perms(0755));
    EXPECT_TRUE(fs::is_empty(data));
  }

  // What a link may point at: the user's own file and folder.
  fs::path precious = sandbox.home() / "precioso.txt";
  fs::path data = sandbox.home() / "dados";
};

// Each start path hands tmux the session's folder: a name that tmux would read as a format is taken as
// it is, in the folder itself or in any folder above it.
TEST_F(HostileFolders, FormatsInFolderNamesRunNothingOnAnyStart) {
  const fs::path folder = sandbox.root() / "a#{pane_id}" / "x#(touch PWN)";
  GitRepository hostile(folder);
  struct Case {
    std::string name;
    std::function<std::string()> start;  // answers the session that runs
  };
  const std::vector<Case> cases{
      {"new",
       [&] {
         return created(folder, {"-n", "t#(touch PWN)", "tarefa #(touch PWN) #{pane_id}"});
       }},
      {"without a worktree",
       [&] {
         return created(folder, {"--no-worktree", "tarefa"});
       }},
      {"resume",
       [&] {
         const std::string id = created(folder, {"retomada"});
         EXPECT_EQ(zuntaIn(folder, {"stop", id}).status, 0);
         auto resumed = zuntaIn(folder, {"resume", id});
         EXPECT_EQ(resumed.status, 0) << resumed.err;
         return id;
       }},
      {"swap",
       [&] {
         const std::string id = created(folder, {"trocada"});
         auto swapped = zuntaIn(folder, {"swap", id, "-a", "casca", "--levar", "nenhum"});
         EXPECT_EQ(swapped.status, 0) << swapped.err;
         EXPECT_EQ(field(id, "agent"), "casca");
         return id;
       }},
      {"team member",
       [&] {
         auto team = zuntaIn(folder, {"team", "new", "-a", "casca", "-n", "Equipe #(touch PWN)"});
         EXPECT_EQ(team.status, 0) << team.err;
         return sandbox.sql("SELECT id FROM session WHERE teamId IS NOT NULL");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = c.start();
    const std::string worktree = field(id, "worktreePath");
    EXPECT_EQ(worktree.rfind(
                  (c.name == "without a worktree" ? folder : sandbox.root() / "a#{pane_id}").string(), 0),
              0u)
        << worktree;
    EXPECT_EQ(panePath(id), worktree);
  }
  // The same job, given tmux unescaped last, shows by when the others would have written.
  const std::string control = foundation::HookPresets::shellQuoted((sandbox.root() / "CONTROL").string());
  sandbox.tmux({"new-session", "-d", "-s", "controle", "-c", "/#(touch " + control + ")", "--", "true"});
  ASSERT_TRUE(eventually([&] { return fs::exists(sandbox.root() / "CONTROL"); }));
  EXPECT_EQ(planted(), std::vector<fs::path>{});
}

// A repository may commit `.zunta` or a file in it as a link to any file or folder of the user's: a
// handoff or a team that would write there is refused before anything is asked, written or chmodded.
TEST_F(HostileFolders, ACommittedZuntaLinkIsNeverWrittenThrough) {
  struct Case {
    std::string name;
    std::string linked;  // below the repository
    fs::path target;
    std::vector<std::string> command;  // {} for a team
    std::string refused;               // below the worktree
  };
  const std::vector<Case> cases{
      {"a summary into a linked handoff",
       ".zunta/handoff.md",
       precious,
       {"--levar", "resumo"},
       "O arquivo {}/.zunta/handoff.md é um link simbólico: o Zunta não escreve através de links. Nada foi "
       "alterado."},
      {"a conversation into a linked handoff",
       ".zunta/handoff.md",
       precious,
       {"--levar", "conversa"},
       "O arquivo {}/.zunta/handoff.md é um link simbólico"},
      {"a conversation for the next agent",
       ".zunta/conversa.md",
       precious,
       {"--levar", "resumo-novo"},
       "O arquivo {}/.zunta/conversa.md é um link simbólico"},
      {"a summary into a linked folder",
       ".zunta",
       data,
       {"--levar", "resumo"},
       "A pasta {}/.zunta é um link simbólico: o Zunta só usa ali uma pasta real sua. Nada foi alterado."},
      {"a team into a linked folder", ".zunta", data, {}, "A pasta {}/.zunta é um link simbólico"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GitRepository hostile(sandbox.root() / ("repo" + std::to_string(++n)));
    fs::create_directories((hostile.path() / c.linked).parent_path());
    fs::create_symlink(c.target, hostile.path() / c.linked);
    hostile.git({"add", "-f", c.linked});
    hostile.git({"commit", "-q", "-m", "link"});

    std::string worktree;
    foundation::Shell::Result result;
    if (c.command.empty()) {
      result = zuntaIn(hostile.path(), {"team", "new", "-a", "casca"});
      worktree = (sandbox.root() / ".zunta-worktrees" / hostile.path().filename()).string();
      EXPECT_EQ(sandbox.sql("SELECT count(*) FROM team"), "0");
      EXPECT_EQ(sandbox.sql("SELECT count(*) FROM session WHERE teamId IS NOT NULL"), "0");
      EXPECT_TRUE(fs::is_empty(worktree)) << "the member's worktree goes with it";
      // the member's worktree, named in the message
      const auto at = result.err.find(worktree);
      ASSERT_NE(at, std::string::npos) << result.err;
      worktree = result.err.substr(at, result.err.find("/.zunta", at + worktree.size()) - at);
    } else {
      const std::string id = created(hostile.path(), {"tarefa"});
      worktree = field(id, "worktreePath");
      std::vector<std::string> swap{"swap", id, "-a", "casca"};
      swap.insert(swap.end(), c.command.begin(), c.command.end());
      result = zuntaIn(hostile.path(), swap);
      EXPECT_EQ(field(id, "agent"), "shell");
      EXPECT_TRUE(sandbox.hasTmuxSession(field(id, "tmuxName"))) << "the agent was left working";
    }
    std::string refused = c.refused;
    refused.replace(refused.find("{}"), 2, worktree);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err.rfind("Error: " + refused, 0), 0u) << result.err;
    expectOutsideUnchanged();
  }
}

// In a folder others may write to, another user may have made the worktree root first: it is used
// only as a real folder of the user's own that nobody else may write (a folder open to all stands in
// for another user's).
TEST_F(HostileFolders, AWorktreeRootOthersMayChangeIsRefused) {
  const fs::path top = sandbox.root() / ".zunta-worktrees";
  const fs::path root = top / "loja";
  const fs::path theirs = sandbox.root() / "alheia";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    fs::path refused;
    std::string reason;
  };
  const std::vector<Case> cases{
      {"a link to another's folder",
       [&] {
         fs::create_directories(top);
         fs::create_directory_symlink(theirs, root);
       },
       root, "é um link simbólico"},
      {"a root open to all", [&] { fs::create_directories(root), ::chmod(root.c_str(), 0777); }, root,
       "pode ser alterada por outros usuários (modo 0777)"},
      {"a parent open to all", [&] { fs::create_directories(top), ::chmod(top.c_str(), 0777); }, top,
       "pode ser alterada por outros usuários (modo 0777)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(top);
    fs::remove_all(theirs);
    fs::create_directories(theirs);
    ::chmod(theirs.c_str(), 0777);
    c.arrange();
    auto result = zunta({"new", "-a", "shell", "tarefa"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "Error: A pasta dos worktrees " + c.refused.string() + " " + c.reason +
                  (c.reason.starts_with("é")
                       ? ": o Zunta só usa ali uma pasta real sua. Nada foi alterado.\n"
                       : ": o Zunta só usa ali uma pasta que só você altera. Nada foi alterado. Se o que ela "
                         "guarda é seu, tire a escrita dos outros (chmod go-w) e tente de novo.\n"));
    EXPECT_EQ(sandbox.sql("SELECT count(*) FROM session"), "0");
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_FALSE(fs::exists(root) && !fs::is_symlink(root) && !fs::is_empty(root));
  }

  // Made by zunta, the root is the user's; taken over later, no session starts in it.
  fs::remove_all(top);
  const std::string id = created(repo.path(), {"tarefa"});
  EXPECT_EQ(fs::status(root).permissions(), fs::perms(0755));
  ASSERT_EQ(zunta({"stop", id}).status, 0);
  ::chmod(root.c_str(), 0777);
  auto resumed = zunta({"resume", id});
  EXPECT_EQ(resumed.status, 1);
  EXPECT_EQ(resumed.err.rfind("Error: A pasta dos worktrees " + root.string() + " pode ser alterada", 0), 0u)
      << resumed.err;
  EXPECT_FALSE(sandbox.hasTmuxSession(field(id, "tmuxName")));
}

// git prints a path with a line feed as it is: the session gets its worktree, as any other does.
TEST_F(HostileFolders, AProjectPathWithALineFeedKeepsItsWorktree) {
  GitRepository odd(sandbox.root() / "nl\nine");
  const std::string id = created(odd.path(), {"tarefa"});
  EXPECT_EQ(field(id, "usesWorktree"), "1");
  EXPECT_EQ(field(id, "branch").rfind("zunta/tarefa-", 0), 0u) << field(id, "branch");
  const fs::path worktree = field(id, "worktreePath");
  EXPECT_EQ(worktree.parent_path(), sandbox.root() / ".zunta-worktrees" / "nl\nine");
  EXPECT_TRUE(fs::exists(worktree / "README.md"));
  EXPECT_EQ(panePath(id), worktree.string());
}

}  // namespace
}  // namespace zunta::testing
