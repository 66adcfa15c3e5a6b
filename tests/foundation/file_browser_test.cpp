/*
 * Checks folder listing, file reading, guarded writing and git change marks against real files in
 * a temporary folder. A test builds its files first, calls the static FileBrowser functions on
 * them and compares the results with the disk or with literal values. Listing and change marks
 * take an optional git driver, and without it they carry no git information. The status parser is
 * tested on a literal string alone.
 */
#include "foundation/file_browser.h"

#include <gtest/gtest.h>

#include "host_fixtures.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {

using zunta::testing::readText;
using zunta::testing::writeText;
namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<FileNode>& nodes) {
  std::vector<std::string> result;
  for (const auto& node : nodes) result.push_back(node.name);
  return result;
}

// The result refers into the vector, which must outlive it. A missing name throws and so fails the
// test instead of giving a dummy node.
const FileNode& node(const std::vector<FileNode>& nodes, const std::string& name) {
  for (const auto& n : nodes) {
    if (n.name == name) return n;
  }
  throw std::runtime_error("no node " + name);
}

class FileBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the machine's global and system git settings, such as an ignore list, out of git
    // processes that inherit this environment.
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  }

  zunta::testing::TempFolder temp;
  Git git = zunta::testing::gitDriver();
};

TEST_F(FileBrowserTest, ListsFoldersFirstInAFileManagersOrder) {
  auto root = temp / "p";
  hosttest::makeRepository(root);
  // Must be missing from the names below, like the repository's .git folder, while .env and
  // .gitignore stay: being hidden is not what leaves a name out.
  writeText(root / ".DS_Store", "x");
  writeText(root / ".env", "K=1");
  writeText(root / ".gitignore", "build\n*.log\n");
  writeText(root / "b.txt", "bb");
  writeText(root / "A.txt", "a");
  writeText(root / "file10", "");
  writeText(root / "file2", "");
  writeText(root / "ignorado.log", "");
  writeText(root / "ção.log", "");
  fs::create_directories(root / "src");
  fs::create_directories(root / "build");
  fs::create_directory_symlink(root / "src", root / "link");
  fs::create_symlink(root / "nowhere", root / "broken");

  auto nodes = FileBrowser::list(root.string(), git);
  // Folders come first, and a link to a folder counts as one. Case is ignored, so A.txt precedes
  // b.txt and README.md ends the list; ç sorts as c, between broken and file2; digits compare as
  // numbers, so file2 precedes file10, which plain text order would reverse.
  EXPECT_EQ(names(nodes),
            (std::vector<std::string>{"build", "link", "src", ".env", ".gitignore", "A.txt", "b.txt",
                                      "broken", "ção.log", "file2", "file10", "ignorado.log", "README.md"}));
  EXPECT_TRUE(node(nodes, "link").isDirectory);
  EXPECT_FALSE(node(nodes, "broken").isDirectory);
  EXPECT_EQ(node(nodes, "b.txt").size, 2);
  EXPECT_EQ(node(nodes, "src").size, 0);
  EXPECT_EQ(node(nodes, "b.txt").path, (root / "b.txt").string());
  EXPECT_TRUE(node(nodes, "build").isIgnored);
  EXPECT_TRUE(node(nodes, "ignorado.log").isIgnored);
  EXPECT_TRUE(node(nodes, "ção.log").isIgnored);  // git would quote this name without -z
  EXPECT_FALSE(node(nodes, "b.txt").isIgnored);

  for (const auto& n : FileBrowser::list(root.string())) EXPECT_FALSE(n.isIgnored) << n.name;
  auto outside = temp / "fora";
  writeText(outside / "build", "");
  EXPECT_FALSE(FileBrowser::list(outside.string(), git).front().isIgnored);
  EXPECT_THROW(FileBrowser::list((temp / "nada").string()), fs::filesystem_error);
}

TEST_F(FileBrowserTest, ReadsTellTextFromBinaryAndRefuseLargeFiles) {
  auto exact = temp / "exact";
  // The limit is inclusive: exactly maxBytes is read, and one byte more gives tooLarge with the
  // file's real size.
  writeText(exact, std::string(FileBrowser::maxBytes, 'a'));
  EXPECT_EQ(FileBrowser::read(exact.string()).kind, FileContent::Kind::text);
  writeText(exact, std::string(FileBrowser::maxBytes + 1, 'a'));
  EXPECT_EQ(FileBrowser::read(exact.string()), FileContent::tooLarge(FileBrowser::maxBytes + 1));

  // A NUL as byte 9000 still counts as text, while a NUL as byte 3 makes the file binary, so just
  // a leading part is searched.
  std::string lateNul(9000, 'x');
  lateNul[8999] = '\0';
  writeText(temp / "late", lateNul);
  EXPECT_EQ(FileBrowser::read((temp / "late").string()).kind, FileContent::Kind::text);
  std::string earlyNul = "ab";
  earlyNul += '\0';
  writeText(temp / "early", earlyNul);
  EXPECT_EQ(FileBrowser::read((temp / "early").string()), FileContent::binary(3));
  EXPECT_FALSE(FileBrowser::isUTF8Text((temp / "early").string()));

  // Neither high byte is valid UTF-8 here, and each becomes one U+FFFD. Reading is lenient, while
  // isUTF8Text is strict and answers false.
  writeText(temp / "latin1", "a\xE7\xE3o");
  EXPECT_EQ(FileBrowser::read((temp / "latin1").string()), FileContent::makeText("a\uFFFD\uFFFDo"));
  EXPECT_FALSE(FileBrowser::isUTF8Text((temp / "latin1").string()));
  writeText(temp / "utf8", "ação");
  EXPECT_TRUE(FileBrowser::isUTF8Text((temp / "utf8").string()));
  EXPECT_FALSE(FileBrowser::isUTF8Text((temp / "missing").string()));
  EXPECT_THROW(FileBrowser::read((temp / "missing").string()), fs::filesystem_error);
}

TEST_F(FileBrowserTest, WritesOnlyWhatWasOpenedAndKeepsTheMode) {
  auto file = temp / "segredo.txt";
  writeText(file, "cafe\u0301");  // decomposed
  ::chmod(file.c_str(), 0600);
  // The third argument is the text the caller opened. It is compared with the disk by canonical
  // equivalence: e plus U+0301 equals U+00E9, so the write goes ahead although the bytes differ.
  FileBrowser::write("novo", file.string(), "caf\u00e9");  // canonically equal
  EXPECT_EQ(readText(file), "novo");
  EXPECT_EQ(hosttest::modeOf(file), 0600u);

  try {
    // The disk holds novo, not antigo, so the write is refused and the file must stay as it was.
    FileBrowser::write("outro", file.string(), "antigo");
    FAIL();
  } catch (const FileBrowser::WriteError& error) {
    EXPECT_STREQ(error.what(), "O arquivo mudou no disco depois que você abriu.");
  }
  EXPECT_EQ(readText(file), "novo");
  FileBrowser::write("sem conferir", file.string());
  EXPECT_EQ(readText(file), "sem conferir");

  // Through a link the target changes and the link stays.
  fs::create_symlink(file, temp / "atalho");
  FileBrowser::write("via link", (temp / "atalho").string());
  EXPECT_TRUE(fs::is_symlink(temp / "atalho"));
  EXPECT_EQ(readText(file), "via link");

  EXPECT_THROW(FileBrowser::write("x", (temp / "nao-existe").string()), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(temp / "nao-existe"));
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()),
            2);  // no temp files
}

TEST_F(FileBrowserTest, ChangesMarkEveryFolderAboveAChangedPath) {
  auto root = temp / "r";
  hosttest::makeRepository(root);
  writeText(root / "src" / "a" / "b.txt", "1");
  writeText(root / "old.txt", "o");
  hosttest::git(root, {"add", "."});
  hosttest::git(root, {"commit", "-q", "-m", "base"});
  writeText(root / "src" / "a" / "b.txt", "2");
  hosttest::git(root, {"mv", "old.txt", "new.txt"});
  writeText(root / "novo" / "um.txt", "");
  writeText(root / "novo" / "dois ç.txt", "");
  fs::remove(root / "README.md");

  // Asked from src, the answer still covers the whole repository, with absolute paths as keys.
  // Folders up to but not including the root are marked modified: src/a/b.txt marks src/a and src.
  // A rename is listed under its new path alone.
  auto changes = FileBrowser::changes((root / "src").string(), git);
  std::string r = root.string();
  EXPECT_EQ(changes, (std::map<std::string, FileChange>{
                         {r + "/src/a/b.txt", FileChange::modified},
                         {r + "/src/a", FileChange::modified},
                         {r + "/src", FileChange::modified},
                         {r + "/new.txt", FileChange::renamed},
                         {r + "/novo/um.txt", FileChange::untracked},
                         {r + "/novo/dois ç.txt", FileChange::untracked},
                         {r + "/novo", FileChange::modified},
                         {r + "/README.md", FileChange::deleted},
                     }));
  EXPECT_TRUE(FileBrowser::changes(root.string()).empty());
  EXPECT_TRUE(FileBrowser::changes(temp.path().string(), git).empty());
}

TEST(FileBrowserPorcelain, ParsesShortStatus) {
  using namespace std::string_literals;
  // Records end in NUL and hold two status letters, a blank and a path. The record ab is too short
  // and is skipped. A copy is followed by its source path as a field of its own, so src must be
  // consumed with it and not read as a record. The s suffix keeps the string from ending at its
  // first NUL.
  auto parsed = FileBrowser::parsePorcelain("A  x/added.txt\0?? u\0MM m\0 D d\0ab\0C  c\0src\0"s, "/r");
  EXPECT_EQ(parsed, (std::map<std::string, FileChange>{{"/r/x/added.txt", FileChange::added},
                                                       {"/r/x", FileChange::modified},
                                                       {"/r/u", FileChange::untracked},
                                                       {"/r/m", FileChange::modified},
                                                       {"/r/d", FileChange::deleted},
                                                       {"/r/c", FileChange::added}}));
  EXPECT_EQ(fileChangeFromRaw("renamed"), FileChange::renamed);
  EXPECT_EQ(fileChangeFromRaw("Renamed"), std::nullopt);
  EXPECT_EQ(rawValue(FileChange::untracked), "untracked");
}

}  // namespace
}  // namespace zunta::foundation
