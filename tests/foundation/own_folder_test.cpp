/*
 * Exercises the rules for private files: they go only into a real folder owned by the running
 * user, and a refused attempt changes nothing on disk. The refusal tests plant one bad arrangement
 * at a time, call OwnFolder, compare the message by its beginning and then check that a folder
 * outside kept its content and modes. The throwing calls and the calls that return a refusal as
 * text must agree word for word. The accepting tests check the final modes, and that a file is
 * replaced rather than written into.
 */
#include "foundation/own_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "foundation/zunta_error.h"
#include "host_fixtures.h"

namespace zunta::foundation {
namespace {

namespace fs = std::filesystem;
using hosttest::modeOf;
using hosttest::writeText;
using zunta::testing::failure;
using zunta::testing::readText;

// Another user's folder stands in through chown where this user may (root); else that case is left
// out.
bool giveToAnotherUser(const fs::path& path) {
  // The user check comes first, so anyone but root gets false without a chown being tried. lchown
  // acts on the path itself and does not follow a link.
  return ::geteuid() == 0 && ::lchown(path.c_str(), 65534, 65534) == 0;
}

class OwnFolderTest : public ::testing::Test {
 protected:
  // A folder and a file of the user's that a link may point at: neither may change.
  void SetUp() override {
    // create_directories is subject to the umask, so the chmod that follows pins the mode to the
    // 0755 checked after each case.
    fs::create_directories(outside);
    ::chmod(outside.c_str(), 0755);
    writeText(precious, "meu texto\n", 0644);
  }
  // Each check catches a different leak: a write through a link changes the text, a chmod through
  // one changes a mode, and a file created beside the target raises the count above 1.
  void expectOutsideUnchanged() {
    EXPECT_EQ(readText(precious), "meu texto\n");
    EXPECT_EQ(modeOf(precious), 0644u);
    EXPECT_EQ(modeOf(outside), 0755u);
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
  }

  // Members are initialized in declaration order and the paths below are built from earlier ones,
  // so temp must stay first.
  zunta::testing::TempFolder temp;
  fs::path outside = temp / "fora";
  fs::path precious = outside / "precioso.txt";
  fs::path worktree = temp / "wt";
  fs::path zunta = worktree / ".zunta";
};

TEST_F(OwnFolderTest, PrivateFilesAreWrittenInTheUsersOwnFolderOnly) {
  struct Case {
    std::string name;
    std::function<bool()> arrange;  // false: this user cannot arrange it
    // Compared as a prefix, so a case may give just the start of the message.
    std::string refusal;
    // True when the folder itself is at fault, which makePrivate and privateRefusal must then
    // report too; false when only the file inside it is.
    bool folderRefused = true;
  };
  // The lambdas run later, inside the loop, once the worktree is empty again. The comma operator
  // does the arranging first and returns its last operand.
  const std::vector<Case> cases{
      {"a .zunta link to a folder", [&] { return fs::create_directory_symlink(outside, zunta), true; },
       "A pasta " + zunta.string() +
           " é um link simbólico: o Zunta só usa ali uma pasta real sua. Nada foi "
           "alterado."},
      {"a .zunta link to nothing", [&] { return fs::create_directory_symlink(temp / "nada", zunta), true; },
       "A pasta " + zunta.string() + " é um link simbólico"},
      {"a .zunta that is a file", [&] { return writeText(zunta, "x"), true; },
       "A pasta " + zunta.string() + " não é uma pasta. Nada foi alterado."},
      {"another user's .zunta", [&] { return fs::create_directory(zunta), giveToAnotherUser(zunta); },
       "A pasta " + zunta.string() +
           " é de outro usuário: o Zunta só usa ali uma pasta sua. Nada foi "
           "alterado."},
      {"a link at the file",
       [&] { return fs::create_directory(zunta), fs::create_symlink(precious, zunta / "handoff.md"), true; },
       "O arquivo " + (zunta / "handoff.md").string() +
           " é um link simbólico: o Zunta não escreve através de links. Nada foi alterado.",
       false},
      {"a folder at the file", [&] { return fs::create_directories(zunta / "handoff.md"), true; },
       "O arquivo " + (zunta / "handoff.md").string() + " não é um arquivo comum. Nada foi alterado.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link rather than what it points at, so the outside folder survives from
    // one case to the next.
    fs::remove_all(worktree);
    fs::create_directories(worktree);
    if (!c.arrange()) continue;
    // symlink_status describes the link and not its target, so this also works for the link that
    // points to nothing.
    const auto before = fs::symlink_status(zunta).permissions();
    const ZuntaError refused = failure([&] { OwnFolder::writePrivateFile(zunta / "handoff.md", "resumo"); });
    EXPECT_EQ(refused.kind(), ZuntaError::Kind::invalid);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(refused.message().rfind(c.refusal, 0), 0u) << refused.message();
    EXPECT_EQ(fs::symlink_status(zunta).permissions(), before);  // not even chmodded
    if (c.folderRefused) {
      EXPECT_EQ(failure([&] { OwnFolder::makePrivate(zunta); }).message(), refused.message());
      EXPECT_EQ(OwnFolder::privateRefusal(zunta), refused.message());
    } else {
      // Covers both a link and a folder standing where the file should go.
      EXPECT_THROW(OwnFolder::refuseLink(zunta / "handoff.md"), ZuntaError);
    }
    expectOutsideUnchanged();
  }
}

TEST_F(OwnFolderTest, TheUsersOwnFolderIsMadePrivateAndTheFileReplacedWhole) {
  // Starts wide open at 0777 so that the 0700 expected below proves the write tightened an
  // existing folder.
  fs::create_directories(zunta);
  ::chmod(zunta.c_str(), 0777);
  writeText(zunta / "handoff.md", "antigo", 0644);
  // A hard link elsewhere keeps what it had: the file is replaced, never written into.
  fs::create_hard_link(zunta / "handoff.md", temp / "ligado.md");
  OwnFolder::writePrivateFile(zunta / "handoff.md", "resumo novo");
  EXPECT_EQ(readText(zunta / "handoff.md"), "resumo novo");
  EXPECT_EQ(modeOf(zunta / "handoff.md"), 0600u);
  EXPECT_EQ(modeOf(zunta), 0700u);
  EXPECT_EQ(readText(temp / "ligado.md"), "antigo");
  EXPECT_EQ(std::distance(fs::directory_iterator(zunta), fs::directory_iterator()), 1);  // no temp file left

  // With the folder gone, the write has to create it, and private from the start.
  fs::remove_all(zunta);
  OwnFolder::writePrivateFile(zunta / "team-1.md", "equipe");
  EXPECT_EQ(modeOf(zunta), 0700u);
  EXPECT_EQ(readText(zunta / "team-1.md"), "equipe");
  EXPECT_NO_THROW(OwnFolder::refuseLink(zunta / "team-1.md"));
  // A path where nothing exists is not refused, since a first write meets exactly that.
  EXPECT_NO_THROW(OwnFolder::refuseLink(zunta / "nada.md"));
}

// The folders beside a project: others' write counts too, since nothing makes them private.
TEST_F(OwnFolderTest, SharedFoldersAreTakenOnlyWhenNobodyElseMayWriteThem) {
  const fs::path root = temp / ".zunta-worktrees";
  const std::string what = "A pasta dos worktrees";
  // The umask belongs to the whole process, so the old value is kept and put back right after the
  // call.
  const mode_t mask = ::umask(0);
  OwnFolder::make(root, 0755, what);  // made: never writable by others, whatever the umask
  ::umask(mask);
  EXPECT_EQ(modeOf(root), 0755u);
  EXPECT_NO_THROW(OwnFolder::make(root, 0755, what));  // taken as it is
  // Nothing at the path is no reason to refuse: make would create it.
  EXPECT_EQ(OwnFolder::refusal(temp / "nada", what), std::nullopt);

  struct Case {
    std::string name;
    std::function<bool()> arrange;
    std::string refusal;
  };
  // The modes are set by chmod because create_directory is subject to the umask: under 022 a new
  // folder gets 0755, which is accepted as shown above, and the case would test nothing.
  const std::vector<Case> cases{
      {"a link", [&] { return fs::create_directory_symlink(outside, root), true; },
       what + " " + root.string() + " é um link simbólico"},
      {"writable by all", [&] { return fs::create_directory(root), ::chmod(root.c_str(), 0777) == 0; },
       what + " " + root.string() +
           " pode ser alterada por outros usuários (modo 0777): o Zunta só usa ali uma pasta que só você "
           "altera. Nada foi alterado. Se o que ela guarda é seu, tire a escrita dos outros (chmod go-w) e "
           "tente de novo."},
      {"writable by the group", [&] { return fs::create_directory(root), ::chmod(root.c_str(), 0775) == 0; },
       what + " " + root.string() + " pode ser alterada por outros usuários (modo 0775)"},
      {"another user's", [&] { return fs::create_directory(root), giveToAnotherUser(root); },
       what + " " + root.string() + " é de outro usuário"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root);
    if (!c.arrange()) continue;
    const ZuntaError refused = failure([&] { OwnFolder::make(root, 0755, what); });
    EXPECT_EQ(refused.message().rfind(c.refusal, 0), 0u) << refused.message();
    // The query returns the same full text that make throws.
    EXPECT_EQ(OwnFolder::refusal(root, what), refused.message());
    expectOutsideUnchanged();
  }
}

}  // namespace
}  // namespace zunta::foundation
