// Backup sessions: placed in a project, created or refreshed, and adopted when Quov's tmux session runs.
#include <cctype>
#include <filesystem>

#include "foundation/new_id.h"
#include "foundation/text.h"
#include "foundation/tmux.h"
#include "store/event_record.h"
#include "store/importer_rows.h"
#include "store/project_record.h"
#include "store/session_record.h"

namespace zunta::store {

namespace {

using Q = QuovImporter;

const FolderFacts& factsOf(const ImportWork& work, const std::string& path) {
  static const FolderFacts none;
  auto found = work.folders.find(path);
  return found == work.folders.end() ? none : found->second;
}

// The tmux name of a session that is not running: Quov's id comes from outside, and ":", "." or blanks
// in a tmux name would address another session's window when the session is started again.
std::string tmuxNameOf(const std::string& quovId) {
  std::string name = "zunta_" + foundation::graphemePrefix(quovId, 8);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') c = '_';
  return name;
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
    auto root = factsOf(work, worktree).root;
    if (!root) return std::nullopt;
    std::string projectId = projectAtRoot(work, *root);
    // later rows of the same Quov project find it through the map
    work.projectMap[*quovProject] = projectId;
    return Placement{projectId, worktree};
  }
  if (worktree.empty()) return Placement{generalProject(work), work.home};
  if (auto root = factsOf(work, worktree).root) return Placement{projectAtRoot(work, *root), worktree};
  return Placement{generalProject(work), worktree};  // the folder is gone
}

void create(ImportWork& work, const nlohmann::json& row, const std::string& quovId, const Placement& where,
            bool live) {
  const SessionStatus status = live ? SessionStatus::idle : SessionStatus::stopped;
  const TimePoint createdAt = importedDate(work, field(row, "created_at")).value_or(work.now);
  auto model = Q::text(field(row, "model"));
  if (!model) model = Q::text(field(row, "requested_model"));
  model = boundedName(work, std::move(model));
  Session session = Session::create({
      .id = foundation::newId(),
      .projectId = where.projectId,
      // named after the row's own folder: a session without one is "sessão do Quov", not the home's name
      .name = Q::sessionName(row, worktreeOf(row)),
      .prompt = boundedPrompt(work, Q::text(field(row, "goal"))),
      .agent = boundedName(work, Q::text(field(field(row, "agent_launch_options"), "agentName")))
                   .value_or("claude"),
      .model = model,
      .worktreePath = where.worktree,
      .branch = boundedName(work, Q::text(field(row, "branch"))),
      // only a linked worktree is the session's own: deleting the session must never remove a checkout
      .usesWorktree = factsOf(work, where.worktree).linkedWorktree,
      .tmuxName = live ? "quov-" + quovId : tmuxNameOf(quovId),
      .tmuxServer = live ? foundation::Tmux::defaultServer : foundation::Tmux::zuntaServer,
      .nativeId = Q::text(field(row, "cli_session_id")),
      .status = status,
      .quovId = quovId,
      .createdAt = createdAt,
  });
  if (auto quovStatus = Q::text(field(row, "status")))
    session.statusDetail = boundedDetail(work, "no Quov: " + *quovStatus);
  session.updatedAt = importedDate(work, field(row, "updated_at")).value_or(createdAt);
  session.statusChangedAt = importedDate(work, field(row, "status_changed_at")).value_or(session.updatedAt);
  session.finishedAt = importedDate(work, field(row, "completed_at"));
  work.tx.insert(session);
  auto event = SessionEvent::create(session.id, EventKind::importQuov, status, std::nullopt, createdAt);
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
    auto where = place(work, row, worktreeOf(row));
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
