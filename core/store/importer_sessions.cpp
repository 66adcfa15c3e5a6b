// Backup sessions: placed in a project, created or refreshed, and adopted when Quov's tmux session runs.
#include <filesystem>

#include "foundation/git.h"
#include "foundation/new_id.h"
#include "foundation/standard_path.h"
#include "foundation/text.h"
#include "foundation/tmux.h"
#include "store/importer_rows.h"

namespace zunta::store {

namespace {

using Q = QuovImporter;

// The main checkout's folder of a worktree path (a linked worktree leads to its main checkout); the
// path itself outside a repository or without git; nothing when the path is empty or gone.
std::optional<std::string> repositoryRoot(const ImportWork& work, const std::string& path) {
  std::error_code error;
  if (path.empty() || !std::filesystem::exists(path, error)) return std::nullopt;
  if (!work.git) return path;
  if (auto root = foundation::Git(*work.git).mainRepositoryRoot(path)) return foundation::standardPath(*root);
  return path;
}

bool isLinkedWorktree(const ImportWork& work, const std::string& path) {
  std::error_code error;
  if (!work.git || path.empty() || !std::filesystem::is_directory(path, error)) return false;
  return foundation::Git(*work.git).isLinkedWorktree(path);
}

// The project whose folder is `path`, created (and counted) when there is none.
std::string projectAt(ImportWork& work, const std::string& path, const std::string& name) {
  if (auto found = work.tx.fetchOne<Project>("SELECT * FROM project WHERE path = ?", {path}))
    return found->id;
  Project project{.id = foundation::newId(), .name = name, .path = path, .createdAt = work.now};
  work.tx.insert(project);
  ++work.report.projectsNew;
  return project.id;
}

std::string projectAtRoot(ImportWork& work, const std::string& root) {
  std::string name = std::filesystem::path(root).filename().string();
  return projectAt(work, root, name.empty() ? root : name);
}

std::string generalProject(ImportWork& work) {
  return projectAt(work, work.home, std::string(Project::generalName));
}

struct Placement {
  std::string projectId;
  std::string worktree;
};

// Where the row's session belongs; nothing when it can be placed in no project.
std::optional<Placement> place(ImportWork& work, const nlohmann::json& row, std::string worktree) {
  auto quovProject = Q::text(field(row, "project_id"));
  if (quovProject) {
    if (auto mapped = work.projectMap.find(*quovProject); mapped != work.projectMap.end())
      return Placement{mapped->second, worktree};
    auto root = repositoryRoot(work, worktree);
    if (!root) return std::nullopt;
    std::string projectId = projectAtRoot(work, *root);
    // later rows of the same Quov project find it through the map
    work.projectMap[*quovProject] = projectId;
    return Placement{projectId, worktree};
  }
  if (worktree.empty()) return Placement{generalProject(work), work.home};
  if (auto root = repositoryRoot(work, worktree)) return Placement{projectAtRoot(work, *root), worktree};
  return Placement{generalProject(work), worktree};  // the folder is gone
}

void create(ImportWork& work, const nlohmann::json& row, const std::string& quovId, const Placement& where,
            bool live) {
  const SessionStatus status = live ? SessionStatus::idle : SessionStatus::stopped;
  const TimePoint createdAt = Q::date(field(row, "created_at")).value_or(work.now);
  auto model = Q::text(field(row, "model"));
  if (!model) model = Q::text(field(row, "requested_model"));
  Session session = Session::create({
      .id = foundation::newId(),
      .projectId = where.projectId,
      .name = Q::sessionName(row, where.worktree),
      .prompt = Q::text(field(row, "goal")),
      .agent = Q::text(field(field(row, "agent_launch_options"), "agentName")).value_or("claude"),
      .model = model,
      .worktreePath = where.worktree,
      .branch = Q::text(field(row, "branch")),
      // only a linked worktree is the session's own: deleting the session must never remove a checkout
      .usesWorktree = isLinkedWorktree(work, where.worktree),
      .tmuxName = live ? "quov-" + quovId : "zunta_" + foundation::graphemePrefix(quovId, 8),
      .tmuxServer = live ? foundation::Tmux::defaultServer : foundation::Tmux::zuntaServer,
      .nativeId = Q::text(field(row, "cli_session_id")),
      .status = status,
      .quovId = quovId,
      .createdAt = createdAt,
  });
  if (auto quovStatus = Q::text(field(row, "status"))) session.statusDetail = "no Quov: " + *quovStatus;
  session.updatedAt = Q::date(field(row, "updated_at")).value_or(createdAt);
  session.statusChangedAt = Q::date(field(row, "status_changed_at")).value_or(session.updatedAt);
  session.finishedAt = Q::date(field(row, "completed_at"));
  work.tx.insert(session);
  auto event = SessionEvent::create(session.id, "import:quov", status, std::nullopt, createdAt);
  work.tx.insert(event);
  work.sessionMap[quovId] = session.id;
  ++work.report.sessionsNew;
}

// A session imported before: refreshed while it is adopted or not running; one that runs on our own
// server is the system's now and stays as it is.
void refresh(ImportWork& work, const nlohmann::json& row, Session session, bool live) {
  work.sessionMap[*session.quovId] = session.id;
  ++work.report.sessionsUpdated;
  if (session.tmuxServer != foundation::Tmux::defaultServer && isLive(session.status)) return;
  const SessionStatus status = live ? SessionStatus::idle : SessionStatus::stopped;
  if (session.status != status) {
    session.statusChangedAt = work.now;
    if (status == SessionStatus::stopped) session.finishedAt = work.now;
  }
  session.status = status;
  if (!session.nativeId) session.nativeId = Q::text(field(row, "cli_session_id"));
  if (live) {
    // running again in Quov's tmux session: adopt it there, or the next `ls` marks it stopped
    session.tmuxName = "quov-" + *session.quovId;
    session.tmuxServer = foundation::Tmux::defaultServer;
  }
  session.updatedAt = work.now;
  work.tx.update(session);
}

}  // namespace

void importSessions(ImportWork& work, const std::vector<nlohmann::json>& rows) {
  for (const auto& row : rows) {
    auto quovId = Q::text(field(row, "id"));
    if (!quovId) continue;
    std::string worktree = Q::text(field(row, "worktree_path")).value_or("");
    if (!worktree.empty()) worktree = foundation::standardPath(worktree);

    auto where = place(work, row, worktree);
    if (!where) {
      work.report.skipped.push_back("sessão " + foundation::graphemePrefix(*quovId, 8) +
                                    " sem projeto nem pasta");
      continue;
    }
    const bool live = work.live.contains("quov-" + *quovId);
    if (auto found = work.tx.fetchOne<Session>("SELECT * FROM session WHERE quovId = ?", {*quovId}))
      refresh(work, row, std::move(*found), live);
    else
      create(work, row, *quovId, *where, live);
    if (live) ++work.report.sessionsAdopted;
  }
}

}  // namespace zunta::store
