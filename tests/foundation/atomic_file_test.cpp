/*
 * Checks the two ways of writing files: replacing a whole file at once and appending single lines.
 * Replacement is tested for content, permissions, symbolic links and failures, where the old
 * content must survive. Appending is tested with several threads and a child process sharing one
 * log. Each test works in its own temporary folder and reads the result back from disk.
 */
#include "foundation/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "foundation/shell.h"
#include "support/support.h"

namespace zunta::foundation {
namespace {
namespace fs = std::filesystem;
using testing::readText;
using testing::TempFolder;

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type. A path that
// cannot be read gives 0, since info starts zeroed.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(AtomicFile, WritesWholeFilesAndLeavesNoTemporaryBehind) {
  TempFolder folder;
  auto file = folder / "config.toml";
  writeFileAtomically(file, "first");
  EXPECT_EQ(readText(file), "first");
  writeFileAtomically(file, std::string(1 << 20, 'x'));
  EXPECT_EQ(readText(file).size(), 1U << 20);
  writeFileAtomically(file, "");
  EXPECT_EQ(readText(file), "");
  // Counts the folder's entries: anything beyond the target would be a leftover temporary.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(AtomicFile, KeepsTheTargetsModeOrTakesTheGivenOne) {
  TempFolder folder;
  auto file = folder / "secret";
  writeFileAtomically(file, "a", 0600);
  EXPECT_EQ(modeOf(file), 0600U);
  writeFileAtomically(file, "b");
  EXPECT_EQ(modeOf(file), 0600U);
  ::chmod(file.c_str(), 0640);
  writeFileAtomically(file, "c");
  EXPECT_EQ(modeOf(file), 0640U);
  writeFileAtomically(file, "d", 0755);  // not narrowed by the umask
  EXPECT_EQ(modeOf(file), 0755U);
  // A new file without a mode gets the usual one.
  mode_t mask = ::umask(022);
  // With the umask at 022, 0666 becomes 0644. The umask belongs to the whole process, so it is put
  // back right after the write.
  writeFileAtomically(folder / "new", "x");
  ::umask(mask);
  EXPECT_EQ(modeOf(folder / "new"), 0644U);
}

// Renaming a new file onto the link would replace the link itself, so the write has to reach the
// file it points to.
TEST(AtomicFile, FollowsASymbolicLink) {
  TempFolder folder;
  auto real = folder.write("dotfiles/agents.toml", "old");
  fs::create_symlink(real, folder / "agents.toml");
  writeFileAtomically(folder / "agents.toml", "new");
  EXPECT_TRUE(fs::is_symlink(folder / "agents.toml"));
  EXPECT_EQ(readText(real), "new");
}

TEST(AtomicFile, FailureLeavesTheTargetAlone) {
  TempFolder folder;
  // Missing parent folders are not created.
  EXPECT_THROW(writeFileAtomically(folder / "missing" / "file", "x"), std::system_error);
  auto file = folder.write("locked/file", "kept");
  ::chmod((folder / "locked").c_str(), 0555);
  if (::access((folder / "locked").c_str(), W_OK) != 0) {  // root writes anyway
    EXPECT_THROW(writeFileAtomically(file, "lost"), std::system_error);
    EXPECT_EQ(readText(file), "kept");
  }
  ::chmod((folder / "locked").c_str(), 0755);
}

TEST(AtomicFile, ConcurrentAppendsKeepLinesWhole) {
  TempFolder folder;
  auto log = folder / "zunta.log";
  std::vector<std::thread> writers;
  // Each thread has its own letter and line length, so a mixed line can be recognised: thread 2
  // writes 502 times 'c', a space and a counter.
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i)
        appendLine(log, std::string(500 + t, char('a' + t)) + " " + std::to_string(i));
    });
  }
  // and one from another process
  Shell::run(zunta::testing::host(), "/bin/sh", {"-c", "printf 'from child\\n' >> \"$0\"", log.string()});
  for (auto& writer : writers) writer.join();
  auto lines = testing::readText(log);
  std::size_t count = 0, start = 0;
  while (start < lines.size()) {
    auto end = lines.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = lines.substr(start, end - start);
    if (line != "from child") {
      char c = line[0];
      // The first character that differs must be the space right after the run, at index 502 for
      // 'c'.
      EXPECT_EQ(line.find_first_not_of(c), std::size_t(500 + (c - 'a'))) << "interleaved line";
    }
    ++count;
    start = end + 1;
  }
  EXPECT_EQ(count, 8U * 200U + 1U);
  EXPECT_EQ(modeOf(log), 0600U);
}

TEST(AtomicFile, AppendAddsOneLineEnd) {
  TempFolder folder;
  appendLine(folder / "log", "one\n");
  appendLine(folder / "log", "two");
  EXPECT_EQ(readText(folder / "log"), "one\ntwo\n");
  EXPECT_EQ(readFile(folder / "log"), "one\ntwo\n");
  EXPECT_EQ(readFile(folder / "none"), std::nullopt);
}

}  // namespace
}  // namespace zunta::foundation
