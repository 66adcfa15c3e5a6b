#pragma once

// A state folder (its path holds a blank and a quote) with helpers to make records and old databases.

#include <gtest/gtest.h>

// GCC 12 warns about members left out of designated initializers, which is how records are written here.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <chrono>
#include <string>

#include "foundation/paths.h"
#include "store/connection.h"
#include "store/migrations.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"
#include "support/support.h"

namespace zunta::store::testing {

using namespace std::chrono_literals;

inline TimePoint at(int64_t seconds) {
  return TimePoint(std::chrono::seconds(1'800'000'000 + seconds));
}

inline std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-0000-4000-8000-%012x", n, n);
  return text;
}

inline Project makeProject(const std::string& id, const std::string& name, const std::string& path) {
  return Project{.id = id, .name = name, .path = path, .createdAt = at(0)};
}

inline Session makeSession(const std::string& id, const std::string& projectId, const std::string& name,
                           TimePoint createdAt, SessionStatus status = SessionStatus::working) {
  return Session::create({.id = id,
                          .projectId = projectId,
                          .name = name,
                          .agent = "claude",
                          .worktreePath = "/work/tree",
                          .tmuxName = "zunta_" + id.substr(0, 8),
                          .status = status,
                          .createdAt = createdAt});
}

class StoreTest : public ::testing::Test {
 protected:
  foundation::ZuntaPaths paths() const {
    foundation::ZuntaPaths p;
    p.configDir = folder_.path() / "config";
    p.stateDir = folder_.path() / "state dir";
    return p;
  }

  ZuntaStore open() const { return ZuntaStore::open(paths()); }

  // A database as an old version left it: the given migrations applied, nothing else.
  void makeOldDatabase(size_t migrationCount) const {
    std::filesystem::create_directories(paths().stateDir);
    Connection db(paths().database(), Connection::Settings::store);
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("CREATE TABLE \"grdb_migrations\" (\"identifier\" TEXT NOT NULL PRIMARY KEY)");
    for (size_t i = 0; i < migrationCount; ++i) {
      migrations()[i].body(db);
      db.prepare("INSERT INTO grdb_migrations VALUES (?)", {migrations()[i].identifier}).run();
    }
  }

  // Raw SQL against the database file, outside any store.
  void sql(const std::string& text) const {
    Connection db(paths().database(), Connection::Settings::store);
    db.exec(text);
  }
  std::vector<Row> query(const std::string& text, const SqlParams& params = {}) const {
    Connection db(paths().database(), Connection::Settings::store);
    return db.query(text, params);
  }

  std::vector<std::string> backups() const {
    std::vector<std::string> names;
    if (!std::filesystem::exists(paths().backupsDir())) return names;
    for (const auto& entry : std::filesystem::directory_iterator(paths().backupsDir())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  zunta::testing::TempFolder folder_;
};

}  // namespace zunta::store::testing
