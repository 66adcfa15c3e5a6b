#pragma once
// A session service over a real database in a temp state folder (its path holds a space and a
// quote), a private tmux server and real git repositories. The in-pane program is a stand-in that
// stays alive, so a started session keeps its tmux session.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/host.h"
#include "foundation/paths.h"
#include "session/input_wait.h"
#include "session/launch_contributor.h"
#include "session/project_resolver.h"
#include "session/session_lifecycle.h"
#include "session/session_observer.h"
#include "session/session_requests.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/record_types.h"
#include "store/zunta_store.h"
#include "support/support.h"

namespace zunta::session {
class SessionService;
}  // namespace zunta::session

namespace zunta::session::testing {

using zunta::testing::eventually;
using zunta::testing::failure;
using zunta::testing::readText;

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture();
  ~SessionFixture() override;
  void SetUp() override;
  void TearDown() override;

  // A git repository with one commit at root/<name>.
  std::string makeRepository(const std::string& name, bool withCommit = true);
  std::string makeFolder(const std::string& name);
  void git(const std::string& folder, const std::vector<std::string>& args);
  bool hasTmuxSession(const std::string& name);
  std::string tmuxRun(const std::vector<std::string>& args);

  // Wired as a process is, with a launch contributor of the test's own when given.
  std::unique_ptr<SessionService> makeService(std::shared_ptr<LaunchContributor> launch = nullptr,
                                              std::vector<std::shared_ptr<SessionObserver>> more = {});
  // `service` made anew so.
  void rewire(std::shared_ptr<LaunchContributor> launch = nullptr,
              std::vector<std::shared_ptr<SessionObserver>> more = {});
  // The parts of `service`.
  SessionLifecycle& lifecycle();
  SessionStatusMachine& status();
  ProjectResolver& projects();
  const store::ZuntaStore& store();
  const SessionTools& tools();
  store::Project project(const std::string& folder);
  NewSession request(const store::Project& project, std::optional<std::string> prompt);
  std::vector<store::SessionEvent> events(const std::string& id);
  int countEvents(const std::string& id, const std::string& kind);
  store::Session reload(const std::string& id);

  std::unique_ptr<zunta::testing::TempFolder> folder;
  std::filesystem::path root;
  foundation::ZuntaPaths paths;
  std::unique_ptr<SessionService> service;
  std::unique_ptr<zunta::testing::ScopedEnv> env;
  // How the services made here wait for an agent before typing into its pane.
  InputWait input;
  // What the services made here find and run programs on.
  foundation::Host host = zunta::testing::host();
};

}  // namespace zunta::session::testing
