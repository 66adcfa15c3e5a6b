// Which backup is imported and what is read from it: the four tables in any JSON encoding.
#include <gtest/gtest.h>

#include "foundation/zunta_error.h"
#include "importer_fixture.h"
#include "store/importer.h"

namespace zunta::store::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Q = QuovImporter;

TEST(ImporterBackup, TheNewestJsonFileIsTaken) {
  zunta::testing::TempFolder folder;
  const auto now = fs::file_time_type::clock::now();
  // Only "b.json" and "a.json" qualify, and b is a day newer. The others are newer still but drop
  // out by name: the extension is matched in lower case, it must come last, and a dot file without
  // it does not count.
  const std::pair<const char*, fs::file_time_type> files[] = {{"a.json", now - std::chrono::hours(24)},
                                                              {"b.json", now},
                                                              {"c.JSON", now + std::chrono::hours(1)},
                                                              {"d.json.bak", now + std::chrono::hours(2)},
                                                              {".e", now + std::chrono::hours(3)}};
  for (const auto& [name, time] : files) {
    zunta::testing::writeText(folder / name, "{}");
    // Set after the write, which would itself stamp the file with the current time.
    fs::last_write_time(folder / name, time);
  }
  fs::create_directory(folder / "f.json");  // a folder is no backup
  fs::last_write_time(folder / "f.json", now + std::chrono::hours(4));
  EXPECT_EQ(Q::latestBackup(folder.path()), folder / "b.json");
}

TEST(ImporterBackup, NoBackupIsNotFound) {
  zunta::testing::TempFolder folder;
  // The folder exists and is not empty, so the error comes from finding no JSON file in it.
  zunta::testing::writeText(folder / "notas.txt", "x");
  try {
    Q::latestBackup(folder.path());
    FAIL() << "no error";
  } catch (const foundation::ZuntaError& e) {
    EXPECT_EQ(std::string(e.what()), "Não encontrado: backup do Quov em " + folder.path().string());
  }
  // A folder that cannot be read at all is a different fault: the file system's own exception
  // comes through instead of "not found".
  EXPECT_THROW(Q::latestBackup(folder / "nao-existe"), fs::filesystem_error);
}

TEST(ImporterBackup, DefaultFolderIsUnderTheHome) {
  zunta::testing::ScopedEnv env;
  // Must come before the call, which builds the path from the HOME it finds at that moment.
  env.set("HOME", "/home/ana");
  EXPECT_EQ(Q::defaultBackupDir(), "/home/ana/Library/Application Support/Quov/quov-external/backups");
}

TEST(ImporterBackup, EveryJsonEncodingReadsTheSameTables) {
  // The accents and the emoji make the encodings differ in more than zero bytes: the emoji takes
  // four bytes in UTF-8 and a surrogate pair in UTF-16. "outra" is a table the importer does not
  // know and must pass over.
  const json document = {{"version", 3},
                         {"tables",
                          {{"projects", {{{"id", "p1"}, {"path", "/srv/açaí"}, {"name", "Açaí 🍇"}}}},
                           {"sessions", {{{"id", "s1"}}, {{"id", "s2"}}}},
                           {"cost_records", {{{"id", 1}}}},
                           {"session_pr_outcomes", {{{"id", "pr"}}}},
                           {"outra", {1, 2}}}}};
  zunta::testing::TempFolder folder;
  for (auto encoding :
       {Encoding::utf8, Encoding::utf16le, Encoding::utf16leMarked, Encoding::utf16be, Encoding::utf32le}) {
    // Names the encoding in a failure message, since the checks below are the same on each pass.
    SCOPED_TRACE(static_cast<int>(encoding));
    auto file = writeBackup(folder, "backup.json", document, encoding);
    auto backup = Q::readBackup(file, false);
    // An assertion, not an expectation, because the next line indexes the first project.
    ASSERT_EQ(backup.projects.size(), 1u);
    EXPECT_EQ(backup.projects[0]["name"], "Açaí 🍇");
    EXPECT_EQ(backup.sessions.size(), 2u);
    EXPECT_EQ(backup.costRecords.size(), 1u);
    EXPECT_EQ(backup.pullRequests.size(), 1u);
    // sessions only: costs and pull requests are not read at all
    auto sessionsOnly = Q::readBackup(file, true);
    EXPECT_EQ(sessionsOnly.sessions.size(), 2u);
    EXPECT_TRUE(sessionsOnly.costRecords.empty());
    EXPECT_TRUE(sessionsOnly.pullRequests.empty());
  }
  // a UTF-8 byte order mark is skipped
  zunta::testing::writeText(folder / "marked.json", "\xEF\xBB\xBF" + document.dump());
  EXPECT_EQ(Q::readBackup(folder / "marked.json", false).sessions.size(), 2u);
}

TEST(ImporterBackup, TablesOfAnotherShapeAreEmpty) {
  zunta::testing::TempFolder folder;
  // Each table is wrong in its own way: projects mixes a row with a number, sessions is a single
  // object instead of a list, cost_records is null and the pull requests are absent. The good
  // project row is dropped with its table, not rescued.
  auto file = writeBackup(folder, "x.json",
                          {{"tables",
                            {{"projects", {{{"id", "p1"}, {"path", "/a"}}, 1}},
                             {"sessions", {{"id", "s1"}}},
                             {"cost_records", nullptr}}}});
  auto backup = Q::readBackup(file, false);
  EXPECT_TRUE(backup.projects.empty());
  EXPECT_TRUE(backup.sessions.empty());
  EXPECT_TRUE(backup.costRecords.empty());
  EXPECT_TRUE(backup.pullRequests.empty());
}

TEST(ImporterBackup, UnknownFormatsAndBrokenFilesAreErrors) {
  zunta::testing::TempFolder folder;
  // All three are valid JSON of the wrong shape: a list at the top, no "tables" key, and "tables"
  // as a list. They end in the importer's own error, which names the file without its folder.
  for (const auto& [name, document] :
       std::vector<std::pair<std::string, json>>{{"lista.json", json::array({1, 2})},
                                                 {"sem-tabelas.json", {{"projects", json::array()}}},
                                                 {"tabelas-lista.json", {{"tables", json::array()}}}}) {
    auto file = writeBackup(folder, name, document);
    try {
      Q::readBackup(file, false);
      FAIL() << name;
    } catch (const foundation::ZuntaError& e) {
      EXPECT_EQ(e.kind(), foundation::ZuntaError::Kind::invalid);
      EXPECT_EQ(std::string(e.what()), "Formato de backup desconhecido: " + name);
    }
  }
  // Text that cannot be parsed is left to the JSON library's exception, so callers have to expect
  // that type besides ZuntaError.
  zunta::testing::writeText(folder / "quebrado.json", "{\"tables\": {");
  EXPECT_THROW(Q::readBackup(folder / "quebrado.json", false), json::parse_error);
  // 0xE9 is "é" in Latin-1, but in UTF-8 it opens a three-byte sequence, and the quote after it
  // cannot continue one. The file is rejected instead of being read with a damaged name.
  zunta::testing::writeText(folder / "latin1.json", "{\"tables\": {\"x\": \"caf\xE9\"}}");
  EXPECT_THROW(Q::readBackup(folder / "latin1.json", false), json::parse_error);
  EXPECT_THROW(Q::readBackup(folder / "nao-existe.json", false), fs::filesystem_error);
  // A folder given in place of a file fails like a missing file, with a file system error.
  EXPECT_THROW(Q::readBackup(folder.path(), false), fs::filesystem_error);
}

}  // namespace
}  // namespace zunta::store::testing
