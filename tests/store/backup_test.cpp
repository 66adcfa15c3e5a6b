/*
 * Drives a store's opening against an old database and checks the copy taken before migration: how
 * many copies stay, what happens when the name is taken, and whether uncheckpointed rows reach it.
 * The tests plant files first and then open the store, because the copy and the pruning happen
 * inside that call.
 */
#include "store/backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store_fixture.h"

namespace zunta::store::testing {
namespace {

using ::testing::ElementsAre;

class BackupTest : public StoreTest {};

TEST_F(BackupTest, KeepsTheFiveNewestZuntaFiles) {
  makeOldDatabase(8);
  // Six stamped files, "zunta-notes" and the copy made by open() give eight names with the prefix.
  // Five survive: days 04 to 06, the new copy and the notes. "other.txt" lacks the prefix, so it
  // is neither counted nor removed.
  for (int n = 1; n <= 6; ++n) {
    zunta::testing::writeText(
        paths().backupsDir() / ("zunta-2026-01-0" + std::to_string(n) + "T10-00-00Z.sqlite"), "old");
  }
  zunta::testing::writeText(paths().backupsDir() / "zunta-notes", "notes");
  zunta::testing::writeText(paths().backupsDir() / "other.txt", "kept");

  open();
  // Taken after open(), so the copy's stamp can only be equal or earlier, and the stamps sort as
  // text in time order.
  std::string fresh = backupFileName();  // same second, almost always; checked loosely below
  auto names = backups();
  ASSERT_EQ(names.size(), 6u) << ::testing::PrintToString(names);
  // "zunta-notes" sorts after every stamp, so it counts as the newest.
  EXPECT_THAT(std::vector<std::string>(names.begin(), names.begin() + 4),
              ElementsAre("other.txt", "zunta-2026-01-04T10-00-00Z.sqlite",
                          "zunta-2026-01-05T10-00-00Z.sqlite", "zunta-2026-01-06T10-00-00Z.sqlite"));
  EXPECT_TRUE(names[4].starts_with("zunta-20") && names[4] <= fresh) << names[4];
  EXPECT_EQ(names[5], "zunta-notes");
}

TEST_F(BackupTest, AnExistingCopyOfTheSameNameIsLeftAlone) {
  makeOldDatabase(8);
  std::string name = backupFileName();
  zunta::testing::writeText(paths().backupsDir() / name, "taken by another process");
  EXPECT_NO_THROW(open());
  // Only when the second did not turn over in between does the name clash.
  if (backupFileName() == name) {
    EXPECT_EQ(zunta::testing::readText(paths().backupsDir() / name), "taken by another process");
  }
  EXPECT_EQ(query("SELECT count(*) AS n FROM grdb_migrations")[0].integer("n"),
            static_cast<int64_t>(migrationIdentifiers().size()));
}

TEST_F(BackupTest, TheCopyHoldsWhatIsStillInTheWriteAheadLog) {
  makeOldDatabase(8);
  // Stays open through the copy, since closing the last connection would fold the log back into
  // the database file.
  Connection holder(paths().database(), Connection::Settings::store);
  holder.exec("PRAGMA wal_autocheckpoint = 0");
  holder.exec(
      "INSERT INTO project (id, name, path, createdAt) VALUES ('p', 'only in the log', '/p', '2026')");
  ASSERT_GT(std::filesystem::file_size(paths().database().string() + "-wal"), 0u);

  EXPECT_TRUE(ZuntaStore::backupBeforeMigrating(paths()));
  auto names = backups();
  ASSERT_EQ(names.size(), 1u);
  Connection copy(paths().backupsDir() / names[0], Connection::Settings::plain);
  EXPECT_EQ(copy.query("SELECT name FROM project")[0].text("name"), "only in the log");
  // WAL mode is recorded in the database file itself, so "delete" shows that the copy stands
  // alone, without a log beside it.
  EXPECT_EQ(copy.query("PRAGMA journal_mode")[0].text("journal_mode"), "delete");
}

TEST_F(BackupTest, NothingIsCopiedWhenNothingIsPending) {
  open();
  EXPECT_FALSE(ZuntaStore::backupBeforeMigrating(paths()));
  open();
  EXPECT_FALSE(std::filesystem::exists(paths().backupsDir()));
}

}  // namespace
}  // namespace zunta::store::testing
