/*
 * Builds the world the team tests run in: a temp folder, an isolated environment, a pane recorder,
 * and a session service with a team service on top. SetUp prepares the folder and environment
 * first, then goes through userAgents, which writes the configuration and lets remakeService load
 * it. The remaining helpers build requests, read events and statuses back from the store, or ask
 * tmux directly. TearDown takes everything apart in the opposite direction, and references
 * obtained from the service are good only until it is next remade.
 */
#include "team_fixture.h"

#include "foundation/executable_locator.h"
#include "foundation/shell.h"
#include "session/project_resolver.h"
#include "session/session_service.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"
#include "teams/composition.h"

namespace zunta::teams::testing {

// Both are defined here because destroying the pointer to SessionService needs the complete type,
// which this file includes.
TeamFixture::TeamFixture() = default;
TeamFixture::~TeamFixture() = default;

const store::ZuntaStore& TeamFixture::store() {
  return service->store();
}
session::SessionLifecycle& TeamFixture::lifecycle() {
  return service->lifecycle();
}
session::SessionStatusMachine& TeamFixture::status() {
  return service->status();
}
session::ProjectResolver& TeamFixture::projects() {
  return service->projects();
}
const session::SessionTools& TeamFixture::tools() {
  return service->tools();
}

void TeamFixture::SetUp() {
  folder = std::make_unique<zunta::testing::TempFolder>();
  root = folder->path();
  pane = folder->mkdir("pane");
  env = std::make_unique<zunta::testing::ScopedEnv>();
  // Team and session ids set in the shell that runs the tests would otherwise reach the code under
  // test.
  env->isolate(root).unset("ZUNTA_TEAM_ID").unset("ZUNTA_SESSION_ID");
  env->set("ZUNTA_CLI", zunta::testing::writePaneRecorder(root / "zunta-recorder", pane).string());
  paths.configDir = root / "config";
  paths.stateDir = root / "state 'x";
  // Last, because it writes below paths.configDir and builds the service in the environment
  // prepared above.
  userAgents("");
}

void TeamFixture::TearDown() {
  // The team service was built on *service, so it goes first. The tmux server is stopped while the
  // isolated environment is still set and the folder its panes write to still exists.
  teams.reset();
  service.reset();
  if (auto tmux = zunta::testing::host().tools().locate("tmux"))
    foundation::Shell::run(zunta::testing::host(), *tmux, {"-L", "zunta", "kill-server"});
  env.reset();
  folder.reset();
}

// The members' agent: watched by nobody, so what is typed for it goes at once, and no plain terminal,
// into which a team types nothing.
const char* const TeamFixture::kMemberAgent = "membro";
namespace {
const std::string memberAgentToml = "[agents.membro]\nname = \"Membro\"\ncmd = \"membro\"\nstatus = \"none\"\n";
}  // namespace

// Replaces the whole file, with the members' agent always in front, so agents from an earlier call
// are gone. The configuration is read at load time, hence the new service.
void TeamFixture::userAgents(const std::string& toml) {
  zunta::testing::writeText(paths.configDir / "agents.toml", memberAgentToml + toml);
  remakeService();
}

void TeamFixture::remakeService() {
  // Dropped before the service it refers to is replaced. The store is opened again on the same
  // paths, so rows written earlier are still there.
  teams.reset();
  service = composeSessionService(store::ZuntaStore::open(paths), config::ZuntaConfig::load(paths),
                                  zunta::testing::host());
  teams = std::make_unique<TeamService>(*service, TeamService::Timing{fastInput()});
}

store::Project TeamFixture::repositoryProject(const std::string& name) {
  // This object ends with the call, while the repository on disk has to stay: worktrees are made
  // from it later.
  zunta::testing::GitRepository repository(root / name);
  return service->projects().ensureProject(repository.path().string());
}

store::Project TeamFixture::folderProject(const std::string& name) {
  return service->projects().ensureProject(folder->mkdir(name).string());
}

RoleSpec TeamFixture::role(const std::string& id, const std::string& name, bool orchestrator,
                           config::WorktreePolicy worktree, const std::string& agent) {
  RoleSpec spec;
  spec.roleId = id;
  spec.name = name;
  spec.agent = agent;
  spec.isOrchestrator = orchestrator;
  spec.worktree = worktree;
  return spec;
}

CreateTeamRequest TeamFixture::request(const store::Project& project, std::vector<RoleSpec> roles,
                                       std::vector<EdgeSpec> edges, bool startNow) {
  CreateTeamRequest r;
  r.project = project;
  r.name = "Equipe de teste";
  r.roles = std::move(roles);
  r.edges = std::move(edges);
  r.startNow = startNow;
  return r;
}

// Looks in the given team only, so the result is as old as that team. A missing role fails the
// test but returns an empty session, letting the test run on.
store::Session TeamFixture::member(const TeamService::Team& team, const std::string& roleId) {
  for (const auto& s : team.members) {
    if (s.roleId == roleId) return s;
  }
  ADD_FAILURE() << "no member " << roleId;
  return {};
}

int TeamFixture::countEvents(const std::string& id, store::EventKind kind) {
  int n = 0;
  for (const auto& e : service->store().events(id)) n += e.kind == store::rawValue(kind);
  return n;
}

// Keeps overwriting, so the last match in the store's order wins. No such event gives nullopt,
// while an event without a detail gives an empty string.
std::optional<std::string> TeamFixture::lastDetail(const std::string& id, store::EventKind kind) {
  std::optional<std::string> detail;
  for (const auto& e : service->store().events(id)) {
    if (e.kind == store::rawValue(kind)) detail = e.detail.value_or("");
  }
  return detail;
}

// Writes the column directly, past the status machine, so a member can be put in any status
// without an event or a reaction from its dependents.
void TeamFixture::setStatus(const std::string& id, store::SessionStatus status) {
  service->store().write([&](store::WriteTransaction& tx) {
    tx.execute("UPDATE session SET status = ? WHERE id = ?", {status, id});
  });
}

bool TeamFixture::hasTmuxSession(const std::string& name) {
  auto tmux = zunta::testing::host().tools().locate("tmux");
  // The leading "=" makes tmux match the whole name; without it a session whose name merely begins
  // the same way would count. If tmux is not found the answer is false.
  return tmux && foundation::Shell::run(zunta::testing::host(), *tmux,
                                        {"-L", "zunta", "has-session", "-t", "=" + name})
                     .ok();
}

void TeamFixture::killTmuxSession(const std::string& name) {
  if (auto tmux = zunta::testing::host().tools().locate("tmux"))
    foundation::Shell::run(zunta::testing::host(), *tmux, {"-L", "zunta", "kill-session", "-t", "=" + name});
}

}  // namespace zunta::teams::testing
