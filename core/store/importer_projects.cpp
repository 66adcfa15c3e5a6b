// Backup projects: matched by Quov's id, then by folder; created when neither is known.
#include <filesystem>

#include "foundation/new_id.h"
#include "foundation/standard_path.h"
#include "store/importer_rows.h"
#include "store/project_record.h"

namespace zunta::store {

namespace {

using Q = QuovImporter;

std::string folderName(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

// By Quov's id first: a project found by its folder while another holds that id could not take it.
std::optional<Project> existing(WriteTransaction& tx, const std::string& quovId, const std::string& path) {
  if (auto byId = tx.fetchOne<Project>("SELECT * FROM project WHERE quovId = ?", {quovId})) return byId;
  return tx.fetchOne<Project>("SELECT * FROM project WHERE path = ?", {path});
}

// Names, bounded like every name of the backup.
std::optional<std::string> defaultAgentOf(ImportWork& work, const nlohmann::json& row) {
  return boundedName(work, Q::text(field(row, "default_agent")));
}

std::optional<std::string> baseBranchOf(ImportWork& work, const nlohmann::json& row) {
  auto base = Q::text(field(row, "worktree_base_branch"));
  if (!base) base = Q::text(field(row, "default_branch"));
  return boundedName(work, std::move(base));
}

}  // namespace

void importProjects(ImportWork& work, const std::vector<nlohmann::json>& rows) {
  for (const auto& row : rows) {
    auto id = Q::text(field(row, "id"));
    auto written = Q::text(field(row, "path"));
    // an empty path would stand for the current folder
    if (!id || !written || written->empty()) continue;
    const std::string path = foundation::standardPath(*written);

    if (auto project = existing(work.tx, *id, path)) {
      project->quovId = *id;
      // only what the project does not have yet; a value already set, even empty, stays
      if (!project->defaultAgent) project->defaultAgent = defaultAgentOf(work, row);
      if (!project->baseBranch) project->baseBranch = baseBranchOf(work, row);
      if (!project->setupScript)
        project->setupScript = Q::nonEmpty(field(row, "worktree_post_checkout_command"));
      work.tx.update(*project);
      work.projectMap[*id] = project->id;
      ++work.report.projectsUpdated;
      continue;
    }
    Project project{.id = foundation::newId(),
                    .name = boundedName(work, Q::text(field(row, "name"))).value_or(folderName(path)),
                    .path = path,
                    .defaultAgent = defaultAgentOf(work, row),
                    .baseBranch = baseBranchOf(work, row),
                    .setupScript = Q::nonEmpty(field(row, "worktree_post_checkout_command")),
                    .quovId = *id,
                    .createdAt = importedDate(work, field(row, "created_at")).value_or(work.now),
                    .lastUsedAt = importedDate(work, field(row, "last_activity_at"))};
    work.tx.insert(project);
    work.projectMap[*id] = project.id;
    ++work.report.projectsNew;
  }
}

}  // namespace zunta::store
