#pragma once
// Sessions whose pane runs a recorder instead of the in-pane program: it writes its arguments to
// <id>.args, puts its terminal in raw mode and keeps every byte typed into it in <id>.typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "store/project_record.h"
#include "store/session_record.h"

namespace zunta::session::testing {

class LifecycleFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    pane = root / "pane";
    std::filesystem::create_directories(pane);
    env->set("ZUNTA_CLI", zunta::testing::writePaneRecorder(root / "zunta-recorder", pane).string());
  }

  // The recorder of this session is reading its terminal.
  bool paneReady(const std::string& id) {
    return eventually([&] { return std::filesystem::exists(pane / (id + ".typed")); });
  }
  std::string typed(const std::string& id) { return readText(pane / (id + ".typed")); }
  std::string paneArguments(const std::string& id) { return readText(pane / (id + ".args")); }

  // A started session of a repository, in a worktree of its own.
  store::Session worktreeSession(const std::string& task, const std::string& repository = "repo") {
    if (!repositoryProject) repositoryProject = project(makeRepository(repository));
    return lifecycle().create(request(*repositoryProject, task));
  }
  // A started session in a plain folder, without a worktree.
  store::Session folderSession(const std::string& task) {
    if (!folderProject) folderProject = project(makeFolder("pasta"));
    auto r = request(*folderProject, task);
    r.useWorktree = false;
    return lifecycle().create(r);
  }

  std::filesystem::path pane;
  std::optional<store::Project> repositoryProject, folderProject;
};

}  // namespace zunta::session::testing
