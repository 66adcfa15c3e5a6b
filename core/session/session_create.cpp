/*
 * Creates a session: the request is checked against the configuration, a name, branch and folder
 * are settled, a git worktree is made where wanted and possible, and the row is stored with its
 * "created" event. Agent, provider, compressor and parent are looked up before git makes anything,
 * so a request refused there leaves no folder or branch. The id is drawn before the worktree
 * because folder and default branch carry its first four characters. A failed store write takes
 * the worktree back, and the session is started only once its row is stored.
 */
#include <filesystem>

#include "foundation/change_notifier.h"
#include "foundation/config_error.h"
#include "foundation/executable_locator.h"
#include "foundation/git.h"
#include "foundation/shell.h"
#include "foundation/slug.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "session/provisional_title.h"
#include "session/session_service.h"
#include "session/session_support.h"

namespace zunta::session {
namespace {

using store::SessionStatus;

// The statuses of a parent that hold a dependent session back; with a parent in another status the
// new session does not wait.
bool unfinished(SessionStatus status) {
  return status == SessionStatus::queued || status == SessionStatus::starting ||
         status == SessionStatus::working || status == SessionStatus::waiting;
}

// The worktree a creation made, so a failure before the session is stored can take it back.
struct MadeWorktree {
  std::string git;
  std::string repo;
  std::string path;
  std::string branch;
  // Set only when the branch was absent before the worktree was added: a branch that was already
  // there may hold other work and must survive the rollback.
  bool branchIsNew = false;

  void remove() const noexcept {
    try {
      foundation::Git driver(git);
      // The worktree goes first, since git refuses to delete a branch that is still checked out in
      // one.
      driver.removeWorktree(repo, path, true);
      if (branchIsNew) driver.deleteBranch(repo, branch, true);
    } catch (...) {
      // best effort: the failure that got us here is the one to report
    }
  }
};

// Whether the project folder can carry a worktree: git found, inside a repository, at least one commit.
bool canMakeWorktree(const store::Project& project) {
  // A false result is no error for the caller: create() then works in the project folder itself.
  auto git = foundation::ExecutableLocator::shared().locate("git");
  if (!git) return false;
  if (!foundation::Git(*git).repositoryRoot(project.path)) return false;
  try {
    foundation::Shell::Options options;
    options.cwd = project.path;
    // In a freshly initialised repository HEAD names a branch without a commit, so this fails:
    // there is nothing to check out into a worktree yet.
    return foundation::Shell::run(*git, {"rev-parse", "--verify", "--quiet", "HEAD"}, options).ok();
  } catch (const foundation::LaunchError&) {
    return false;
  }
}

}  // namespace

store::Session SessionService::create(const NewSession& given) {
  // Task and name come from a command line or another program: only valid UTF-8 is stored.
  NewSession request = given;
  if (request.prompt) request.prompt = foundation::sanitizeUtf8(*request.prompt);
  if (request.name) request.name = foundation::sanitizeUtf8(*request.name);
  const config::AgentDefinition& agent = config_.agent(request.agent);

  std::optional<std::string> model;
  // An empty model counts as not given, so with provider models "a" and "b" the session gets "a";
  // without a provider it stays unset.
  if (request.model && !request.model->empty()) model = request.model;
  if (request.provider) {
    const config::ProviderDefinition& provider = config_.provider(*request.provider);
    if (!provider.supports(agent.id))
      throw config::ConfigError::providerNotForAgent(*request.provider, agent.id);
    if (!model && !provider.models.empty()) model = provider.models.front();
  }
  if (request.compressor) {
    const config::CompressorDefinition& compressor = config_.compressor(*request.compressor);
    if (!compressor.supports(agent.id))
      throw config::ConfigError::compressorNotForAgent(*request.compressor, agent.id);
  }

  std::optional<store::Session> parent;
  if (request.dependsOn) parent = store_.findSession(*request.dependsOn);
  // A parent that is working makes the new session queued; one that has ended lets it start,
  // though the link is still stored in dependsOn.
  const bool waits = parent && unfinished(parent->status);

  const std::string id = detail::newId();
  const std::string shortFour = id.substr(0, 4);

  std::string name;
  if (request.name)
    name = *request.name;
  else if (request.prompt)
    name = SessionTitles::provisional(*request.prompt);
  else
    name = "sessão " + shortFour;
  // The slug comes from the whole task, not from the provisional title; the id characters at its
  // end keep sessions with the same name or task apart.
  const std::string slugSource = request.name ? *request.name : request.prompt ? *request.prompt : "sessao";
  const std::string slugPart = foundation::Slug::summary(slugSource, 5, 32) + "-" + shortFour;

  std::optional<MadeWorktree> made;
  std::string worktreePath = request.project.path;
  std::optional<std::string> branch, baseBranch;
  if (request.useWorktree && canMakeWorktree(request.project)) {
    auto git = foundation::ExecutableLocator::shared().locate("git");
    if (!git) throw foundation::ZuntaError::notFound("git");
    foundation::Git driver(*git);
    branch = request.branch ? *request.branch : "zunta/" + slugPart;
    // The request's base wins over the project's, and the branch checked out now serves when
    // neither is set.
    baseBranch = request.baseBranch           ? request.baseBranch
                 : request.project.baseBranch ? request.project.baseBranch
                                              : driver.currentBranch(request.project.path);
    const std::filesystem::path root = request.project.worktreeRoot
                                           ? std::filesystem::path(*request.project.worktreeRoot)
                                           : foundation::ZuntaPaths::worktreeRoot(request.project.path);
    worktreePath = (root / slugPart).string();
    // Has to be asked before addWorktree makes the branch, or a new branch would look like an old
    // one and stay behind after a rollback.
    const bool branchIsNew = !driver.branchExists(request.project.path, *branch);
    driver.addWorktree(request.project.path, worktreePath, *branch, baseBranch);
    made = MadeWorktree{*git, request.project.path, worktreePath, *branch, branchIsNew};
    driver.copyEnvFiles(request.project.path, worktreePath);
  }

  const auto now = detail::now();
  store::NewSession fields;
  fields.id = id;
  fields.projectId = request.project.id;
  fields.name = name;
  fields.prompt = request.prompt;
  fields.agent = agent.id;
  fields.provider = request.provider;
  fields.model = model;
  fields.worktreePath = worktreePath;
  fields.branch = branch;
  fields.baseBranch = baseBranch;
  fields.usesWorktree = made.has_value();
  fields.tmuxName = "zunta_" + id.substr(0, 8);
  fields.tmuxServer = foundation::Tmux::zuntaServer;
  fields.status = waits ? SessionStatus::queued : SessionStatus::starting;
  // The id of the row found is stored, not the reference the request gave.
  if (parent) fields.dependsOn = parent->id;
  fields.createdAt = now;
  store::Session row = store::Session::create(fields);
  row.customName = request.name.has_value();
  row.compressor = request.compressor;

  try {
    // Row, event and the project's last use go in one transaction and share one timestamp.
    store_.write([&](store::WriteTransaction& tx) {
      tx.insert(row);
      auto event = store::SessionEvent::create(id, "created", row.status, std::nullopt, now);
      tx.insert(event);
      tx.execute("UPDATE project SET lastUsedAt = ? WHERE id = ?", {now, request.project.id});
    });
  } catch (...) {
    if (made) made->remove();
    throw;
  }
  // Posted after the write, so that whoever reads the store on this notice can find the row.
  foundation::ChangeNotifier::post();

  if (!waits && request.startNow) startCreated(row, StartMode::fresh());
  // Read again because starting may have changed the stored row; the local copy serves if the row
  // is gone.
  if (auto stored = store_.session(id)) return *stored;
  return row;
}

}  // namespace zunta::session
