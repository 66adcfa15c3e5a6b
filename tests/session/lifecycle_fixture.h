#pragma once
// Sessions whose pane runs a recorder instead of the in-pane program: it writes its arguments to
// <id>.args, puts its terminal in raw mode and keeps every byte typed into it in <id>.typed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/executable_locator.h"
#include "foundation/shell.h"
#include "foundation/zunta_error.h"
#include "session/session_fixture.h"

namespace zunta::session::testing {

class LifecycleFixture : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    pane = root / "pane";
    std::filesystem::create_directories(pane);
    auto recorder = root / "zunta-recorder";
    std::ofstream(recorder) << "#!/bin/sh\n"
                            << "printf '%s\\n' \"$@\" > \"" << pane.string() << "/$2.args\"\n"
                            << "stty raw -echo\n"
                            << "exec cat > \"" << pane.string() << "/$2.typed\"\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    env->set("ZUNTA_CLI", recorder.string());
  }

  static std::string contents(const std::filesystem::path& file) {
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
  }
  // Waits (a few seconds at most) until the condition holds; answers whether it did.
  template <class Condition>
  static bool eventually(Condition condition) {
    for (int i = 0; i < 200; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return condition();
  }
  // The recorder of this session is reading its terminal.
  bool paneReady(const std::string& id) {
    return eventually([&] { return std::filesystem::exists(pane / (id + ".typed")); });
  }
  std::string typed(const std::string& id) { return contents(pane / (id + ".typed")); }
  std::string paneArguments(const std::string& id) { return contents(pane / (id + ".args")); }

  // A started session of a repository, in a worktree of its own.
  store::Session worktreeSession(const std::string& task, const std::string& repository = "repo") {
    if (!repositoryProject) repositoryProject = project(makeRepository(repository));
    return service->lifecycle().create(request(*repositoryProject, task));
  }
  // A started session in a plain folder, without a worktree.
  store::Session folderSession(const std::string& task) {
    if (!folderProject) folderProject = project(makeFolder("pasta"));
    auto r = request(*folderProject, task);
    r.useWorktree = false;
    return service->lifecycle().create(r);
  }

  template <class Call>
  static foundation::ZuntaError failure(Call call) {
    try {
      call();
    } catch (const foundation::ZuntaError& error) {
      return error;
    }
    ADD_FAILURE() << "no ZuntaError";
    return foundation::ZuntaError::invalid("");
  }

  std::filesystem::path pane;
  std::optional<store::Project> repositoryProject, folderProject;
};

}  // namespace zunta::session::testing
