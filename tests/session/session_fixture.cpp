/*
 * Runs each test in a temp folder of its own, with the environment, the database and tmux pointed
 * into it. SetUp isolates the environment before it builds the first service, because opening a
 * service reads the paths and settings put there. The accessors and the store helpers go through
 * the current service, so after a rewire they see the new one over the same database. The git and
 * tmux helpers run the real programs and bypass the service, which lets a test change the world
 * behind its back.
 */
#include "session/session_fixture.h"

#include <fstream>

#include "foundation/executable_locator.h"
#include "foundation/shell.h"
#include "session/engine_observers.h"
#include "session/launch_contributor.h"
#include "session/session_requests.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/session_wiring.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session::testing {

void SessionFixture::SetUp() {
  folder = std::make_unique<zunta::testing::TempFolder>();
  root = folder->path();
  env = std::make_unique<zunta::testing::ScopedEnv>();
  env->isolate(root);
  env->set("ZUNTA_CLI", zunta::testing::writePaneStandIn(root / "zunta-standin").string());

  paths.configDir = root / "config";
  paths.stateDir = root / "state 'x";
  service = makeService();
}

// Defined here, where SessionService is a complete type: the header only declares it, and
// destroying the unique_ptr member needs its definition.
SessionFixture::SessionFixture() = default;
SessionFixture::~SessionFixture() = default;

void SessionFixture::TearDown() {
  // Order matters: the service goes while its folder still exists, and the environment goes last
  // so that kill-server still reaches the tests' own tmux server.
  service.reset();
  tmuxRun({"kill-server"});
  folder.reset();
  env.reset();
}

// Opens the store and loads the config anew on each call, so several services can work on one
// database side by side, as separate processes would.
std::unique_ptr<SessionService> SessionFixture::makeService(
    std::shared_ptr<LaunchContributor> launch, std::vector<std::shared_ptr<SessionObserver>> more) {
  auto store = store::ZuntaStore::open(paths);
  auto config = config::ZuntaConfig::load(paths);
  // Wired as a process wires its services, with the test's observers in the teams' place.
  return std::make_unique<SessionService>(
      std::move(store), std::move(config),
      engineWiring(SessionTools(host), std::move(more), std::move(launch), input));
}

void SessionFixture::rewire(std::shared_ptr<LaunchContributor> launch,
                            std::vector<std::shared_ptr<SessionObserver>> more) {
  // The new service is built before the old one is released, so both are open for a moment.
  // References taken earlier from lifecycle(), status() or store() die with the old one.
  service = makeService(std::move(launch), std::move(more));
}

SessionLifecycle& SessionFixture::lifecycle() {
  return service->lifecycle();
}
SessionStatusMachine& SessionFixture::status() {
  return service->status();
}
ProjectResolver& SessionFixture::projects() {
  return service->projects();
}
const store::ZuntaStore& SessionFixture::store() {
  return service->store();
}
const SessionTools& SessionFixture::tools() {
  return service->tools();
}
store::Project SessionFixture::project(const std::string& folder) {
  return projects().ensureProject(folder);
}
std::vector<store::SessionEvent> SessionFixture::events(const std::string& id) {
  return store().events(id);
}
// A snapshot of the stored row; the id must belong to a stored session.
store::Session SessionFixture::reload(const std::string& id) {
  return *store().session(id);
}

void SessionFixture::git(const std::string& folder, const std::vector<std::string>& args) {
  // The identity goes on the command line, so commits work without any git configuration in the
  // isolated home.
  std::vector<std::string> all{
      "-C", folder, "-c", "user.name=Teste", "-c", "user.email=teste@example.invalid"};
  all.insert(all.end(), args.begin(), args.end());
  auto result =
      foundation::Shell::run(zunta::testing::host(), *zunta::testing::host().tools().locate("git"), all);
  ASSERT_EQ(result.status, 0) << result.err;
}

std::string SessionFixture::makeFolder(const std::string& name) {
  auto folder = root / name;
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::string SessionFixture::makeRepository(const std::string& name, bool withCommit) {
  std::string folder = makeFolder(name);
  git(folder, {"init", "-q", "-b", "main"});
  if (withCommit) {
    // The temporary stream closes at the end of this statement, so the text is on disk before git
    // add reads it.
    std::ofstream(std::filesystem::path(folder) / "README.md") << "# teste\n";
    git(folder, {"add", "README.md"});
    git(folder, {"commit", "-q", "-m", "primeiro"});
  }
  return folder;
}

std::string SessionFixture::tmuxRun(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-L", "zunta"};
  all.insert(all.end(), args.begin(), args.end());
  auto tmux = zunta::testing::host().tools().locate("tmux");
  // Without tmux the answer is empty. The exit status is dropped too, so kill-server with no
  // server running does no harm.
  if (!tmux) return {};
  return foundation::Shell::run(zunta::testing::host(), *tmux, all).out;
}

bool SessionFixture::hasTmuxSession(const std::string& name) {
  auto tmux = zunta::testing::host().tools().locate("tmux");
  // The equals sign asks for an exact name; without it tmux would also accept a prefix, and "ab"
  // would find "abc".
  return foundation::Shell::run(zunta::testing::host(), *tmux,
                                {"-L", "zunta", "has-session", "-t", "=" + name})
      .ok();
}

NewSession SessionFixture::request(const store::Project& project, std::optional<std::string> prompt) {
  NewSession r;
  r.project = project;
  r.prompt = std::move(prompt);
  r.agent = "shell";
  return r;
}

int SessionFixture::countEvents(const std::string& id, const std::string& kind) {
  int n = 0;
  for (const auto& e : events(id)) n += e.kind == kind;
  return n;
}

}  // namespace zunta::session::testing
