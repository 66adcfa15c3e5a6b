#pragma once
// A team service over a session service wired as every process wires it, on a real database in a temp
// state folder (its path holds a blank and a quote), a private tmux server and real git repositories.
// The program tmux runs in a member's pane is a recorder: it writes its arguments to <id>.args, puts its
// terminal in raw mode and keeps every byte typed into it in <id>.typed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "session/project_resolver.h"
#include "session/session_lifecycle.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/zunta_store.h"
#include "support/support.h"
#include "teams/team_service.h"

namespace zunta::teams::testing {

namespace fs = std::filesystem;
using zunta::testing::eventually;
using zunta::testing::failure;

class TeamFixture : public ::testing::Test {
 protected:
  TeamFixture();
  ~TeamFixture() override;
  void SetUp() override;
  void TearDown() override;

  static const char* const kMemberAgent;
  // The user's agents.toml (after the members' agent), read when the service is (re)made.
  void userAgents(const std::string& toml);
  void remakeService();

  // The wait for a member's agent, on a short clock.
  static session::InputWait fastInput() {
    return {std::chrono::milliseconds(20), std::chrono::milliseconds(100), std::chrono::milliseconds(2000)};
  }
  // A project of a repository with one commit (or a plain folder).
  store::Project repositoryProject(const std::string& name = "loja");
  store::Project folderProject(const std::string& name = "pasta");

  static RoleSpec role(const std::string& id, const std::string& name, bool orchestrator = false,
                       config::WorktreePolicy worktree = config::WorktreePolicy::isolated,
                       const std::string& agent = kMemberAgent);
  CreateTeamRequest request(const store::Project& project, std::vector<RoleSpec> roles,
                            std::vector<EdgeSpec> edges = {}, bool startNow = false);
  // The member of the created team with that role id.
  static store::Session member(const TeamService::Team& team, const std::string& roleId);

  // The parts of `service`.
  const store::ZuntaStore& store();
  session::SessionLifecycle& lifecycle();
  session::SessionStatusMachine& status();
  session::ProjectResolver& projects();
  const session::SessionTools& tools();
  store::Session reload(const std::string& id) { return *store().session(id); }
  int countEvents(const std::string& id, store::EventKind kind);
  std::optional<std::string> lastDetail(const std::string& id, store::EventKind kind);
  void setStatus(const std::string& id, store::SessionStatus status);

  bool hasTmuxSession(const std::string& name);
  void killTmuxSession(const std::string& name);
  std::string paneArguments(const std::string& id) { return zunta::testing::readText(pane / (id + ".args")); }
  std::string typed(const std::string& id) { return zunta::testing::readText(pane / (id + ".typed")); }
  bool paneReady(const std::string& id) {
    return eventually([&] { return fs::exists(pane / (id + ".typed")); });
  }

  std::unique_ptr<zunta::testing::TempFolder> folder;
  fs::path root, pane;
  foundation::ZuntaPaths paths;
  std::unique_ptr<zunta::testing::ScopedEnv> env;
  std::unique_ptr<session::SessionService> service;
  std::unique_ptr<TeamService> teams;
};

}  // namespace zunta::teams::testing
