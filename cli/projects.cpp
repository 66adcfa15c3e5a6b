/*
 * Lists the stored projects with their session counts, and changes the defaults kept on one
 * project. The parser fills a shared options object, and setProject then checks the values against
 * the configuration, updates the row in one write transaction and announces the change. Listing
 * reads the store directly, without opening the session service.
 */
#include <iostream>
#include <map>

#include "commands.h"
#include "foundation/paths.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "frame.h"
#include "open_service.h"
#include "session/project_resolver.h"
#include "session/session_service.h"
#include "shared.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::cli {
namespace {

// Each optional has three states: absent leaves the stored field alone, an empty text clears it,
// and other text replaces it.
struct SetOptions {
  std::string project;
  std::optional<std::string> agent;
  std::optional<std::string> provider;
  std::optional<std::string> base;
  std::optional<std::string> setup;
  std::optional<std::string> worktreeRoot;
};

void listProjects() {
  loadConfig();  // for its warnings only
  store::ZuntaStore store(standardPaths());
  std::map<std::string, int> sessionCounts;
  // Passing true also counts ended and stopped sessions.
  for (const auto& session : store.sessions(true)) ++sessionCounts[session.projectId];
  std::vector<std::vector<std::string>> rows{{"ID", "NOME", "SESSÕES", "AGENTE", "CAMINHO"}};
  for (const auto& project : store.projects()) {
    // A project without sessions has no entry in the map; operator[] creates it as 0, which is
    // what the row shows.
    rows.push_back({store::shortId(project.id), project.name, std::to_string(sessionCounts[project.id]),
                    project.defaultAgent.value_or("-"), project.path});
  }
  printTable(rows);
}

// An empty text clears the field.
std::optional<std::string> orNone(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

void setProject(const SetOptions& o) {
  auto service = openSessionService();
  const store::Project project = service->projects().findProject(o.project);
  // every check before the write, so a refused option leaves the row as it was
  if (o.agent && !o.agent->empty()) service->config().agent(*o.agent);
  if (o.provider && !o.provider->empty()) service->config().provider(*o.provider);
  // read and changed under the write lock: fields not given keep what another process stored meanwhile
  const auto saved = service->store().write([&](store::WriteTransaction& tx) {
    // The row is looked up again by ID inside the transaction; the copy found earlier may be stale
    // by now and supplies only that ID.
    return tx.modifyProject(project.id, [&](store::Project& p) {
      if (o.agent) p.defaultAgent = orNone(*o.agent);
      if (o.provider) p.defaultProvider = orNone(*o.provider);
      if (o.base) p.baseBranch = orNone(*o.base);
      if (o.setup) p.setupScript = orNone(*o.setup);
      if (o.worktreeRoot) p.worktreeRoot = orNone(*o.worktreeRoot);
    });
  });
  // The project was found above, so an empty result here means it went away before the write
  // began.
  if (!saved) throw foundation::ZuntaError::notFound("projeto " + o.project);
  service->changed();
  std::cout << "ok: " << foundation::displayLine(saved->name) << "\n";
}

}  // namespace

void addProjects(Command& root) {
  Command group = root.group("projects", "Lista projetos.");
  group.defaultSubcommand("ls", "", listProjects);

  Command set = group.subcommand("set", "Muda padrões do projeto.");
  // Shared with the callback below, which runs after this function has returned.
  auto o = std::make_shared<SetOptions>();
  set.option("project", o->project, "Projeto (caminho, nome ou ID).").required();
  set.option("--agent", o->agent);  // "" clears, as for every default below
  set.option("--provider", o->provider);
  set.option("--base", o->base, "Branch base dos worktrees.");
  set.option("--setup", o->setup, "Script rodado no worktree novo antes do agente. Vazio remove.");
  set.option("--worktree-root", o->worktreeRoot, "Pasta dos worktrees.");
  set.run([o] { setProject(*o); });
}

}  // namespace zunta::cli
