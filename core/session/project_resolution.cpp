/*
 * Maps a folder to its stored project row, creating the row at first use, and finds a project from
 * what a user typed. Folders are keyed by their resolved path: the standard form, then the main
 * repository root when git gives one. findProject searches the stored rows first and falls back to
 * ensureProject for an existing folder, so a lookup can also insert a row.
 */
#include <filesystem>

#include "foundation/change_notifier.h"
#include "foundation/executable_locator.h"
#include "foundation/git.h"
#include "foundation/platform.h"
#include "foundation/zunta_error.h"
#include "session/session_service.h"
#include "session/session_support.h"

namespace zunta::session {

store::Project SessionService::ensureProject(const std::string& path) {
  std::string resolved = detail::standardPath(path);
  if (auto git = foundation::ExecutableLocator::shared().locate("git")) {
    // When git is not located or gives no root, the folder itself stays the key.
    if (auto root = foundation::Git(*git).mainRepositoryRoot(resolved)) resolved = *root;
  }

  constexpr const char* byPath = "SELECT * FROM project WHERE path = ?";
  if (auto existing = store_.read(
          [&](store::ReadTransaction& tx) { return tx.fetchOne<store::Project>(byPath, {resolved}); }))
    return *existing;

  store::Project project;
  project.id = detail::newId();
  project.name = resolved == detail::standardPath(foundation::platform::homeDirectory())
                     ? std::string(store::Project::generalName)
                     : std::filesystem::path(resolved).filename().string();
  project.path = resolved;
  project.createdAt = detail::now();
  // Another process may have stored the same folder since the read: the write lock decides, and
  // both end with the one row.
  auto [stored, inserted] = store_.write([&](store::WriteTransaction& tx) {
    // If a row turns up here, the project built above is dropped along with its new id.
    if (auto existing = tx.fetchOne<store::Project>(byPath, {resolved})) return std::pair{*existing, false};
    tx.insert(project);
    return std::pair{project, true};
  });
  if (inserted) foundation::ChangeNotifier::post();
  return stored;
}

store::Project SessionService::generalProject() {
  return ensureProject(foundation::platform::homeDirectory());
}

store::Project SessionService::findProject(const std::string& reference) {
  const std::vector<store::Project> projects = store_.projects();
  for (const auto& p : projects) {
    if (p.id == reference || p.name == reference || p.path == reference) return p;
  }
  const store::Project* byPrefix = nullptr;
  int prefixMatches = 0;
  // Runs only after no exact match: with ids "ab12" and "ab34", "ab1" finds the first, while "ab"
  // counts two and is not taken as an id.
  for (const auto& p : projects) {
    if (p.id.rfind(reference, 0) == 0) {
      byPrefix = &p;
      ++prefixMatches;
    }
  }
  if (prefixMatches == 1) return *byPrefix;

  std::string expanded = reference;
  if (expanded == "~" || expanded.rfind("~/", 0) == 0)
    expanded = foundation::platform::homeDirectory() + expanded.substr(1);
  // With an error code, exists reports a failed check as false instead of throwing, which ends in
  // notFound.
  std::error_code error;
  if (!expanded.empty() && std::filesystem::exists(expanded, error)) return ensureProject(reference);
  throw foundation::ZuntaError::notFound("projeto " + reference);
}

}  // namespace zunta::session
