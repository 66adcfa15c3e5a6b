/*
 * Resolves folders and user-typed references to stored projects, reaching the store, git and the
 * environment through ServicePart. Both generalProject and the folder fallback of findProject go
 * through ensureProject, which reads first and opens a write transaction only when the folder has
 * no row. The change signal follows an actual insert, after the write has returned.
 */
#include "session/project_resolver.h"

#include <filesystem>

#include "foundation/platform.h"
#include "foundation/zunta_error.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "store/project_record.h"
#include "store/zunta_store.h"

namespace zunta::session {

store::Project ProjectResolver::ensureProject(const std::string& path) {
  std::optional<foundation::Git::Checkout> ignored;
  return ensureProject(path, ignored);
}

store::Project ProjectResolver::ensureProject(const std::string& path,
                                              std::optional<foundation::Git::Checkout>& checkout) {
  // The qualified call is needed because the local variable hides the inherited store() from its
  // own initializer on. store::Project below still names the namespace, since lookup before ::
  // ignores variables.
  const store::ZuntaStore& store = ServicePart::store();
  std::string resolved = detail::standardPath(path);
  // Cleared before git is asked, so a caller's earlier value cannot pass for this folder's when
  // git is absent.
  checkout.reset();
  if (auto git = tools().git()) {
    if (auto root = git->mainRepositoryRoot(resolved, checkout)) resolved = *root;
  }

  if (auto existing = store.read([&](store::ReadTransaction& tx) { return tx.projectAtPath(resolved); }))
    return *existing;

  store::Project project;
  project.id = detail::newId();
  // The home folder takes the fixed general name; another folder takes its last component, so
  // "/src/app" becomes "app".
  project.name =
      resolved == detail::standardPath(foundation::platform::homeDirectory(tools().host().environment()))
          ? std::string(store::Project::generalName)
          : std::filesystem::path(resolved).filename().string();
  project.path = resolved;
  project.createdAt = detail::now();
  // Another process may have stored the same folder since the read: the write lock decides, and
  // both end with the one row.
  auto [stored, inserted] = store.write([&](store::WriteTransaction& tx) {
    if (auto existing = tx.projectAtPath(resolved)) return std::pair{*existing, false};
    tx.insert(project);
    return std::pair{project, true};
  });
  if (inserted) changed();
  return stored;
}

store::Project ProjectResolver::generalProject() {
  return ensureProject(foundation::platform::homeDirectory(tools().host().environment()));
}

store::Project ProjectResolver::findProject(const std::string& reference) {
  const std::vector<store::Project> projects = store().projects();
  for (const auto& p : projects) {
    if (p.id == reference || p.name == reference || p.path == reference) return p;
  }
  const store::Project* byPrefix = nullptr;
  int prefixMatches = 0;
  // A separate pass, so an exact id, name or path wins over a prefix wherever it stands in the
  // list. The pointer stays valid because projects is not changed before the copy is returned.
  for (const auto& p : projects) {
    if (p.id.rfind(reference, 0) == 0) {
      byPrefix = &p;
      ++prefixMatches;
    }
  }
  if (prefixMatches == 1) return *byPrefix;

  std::string expanded = reference;
  // Only "~" and "~/..." expand: "~/src" keeps "/src" after the home folder, while "~name" is left
  // as typed.
  if (expanded == "~" || expanded.rfind("~/", 0) == 0)
    expanded = foundation::platform::homeDirectory(tools().host().environment()) + expanded.substr(1);
  std::error_code error;
  if (!expanded.empty() && std::filesystem::exists(expanded, error)) return ensureProject(reference);
  throw foundation::ZuntaError::notFound("projeto " + reference);
}

}  // namespace zunta::session
