/*
 * Works out the configuration and state roots from an environment, and the places tied to a
 * repository or project. The two roots are settled independently, a ZUNTA variable winning over
 * the defaults. The paths are only composed, so none of these folders needs to exist.
 */
#include "foundation/paths.h"

#include "foundation/platform.h"

namespace zunta::foundation {
namespace fs = std::filesystem;

namespace {

// Relative values are taken against the current folder, lexically (no link resolution).
fs::path absoluteAsGiven(const std::string& value) {
  fs::path path(value);
  if (path.is_absolute()) return path;
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  // fs::absolute can fail when the current folder cannot be told; the value then stays relative.
  return error ? path : absolute;
}

}  // namespace

ZuntaPaths ZuntaPaths::standard(const Environment& environment) {
  const fs::path home = platform::homeDirectory(environment);
  ZuntaPaths paths;
  if (auto dir = nonEmpty(environment, "ZUNTA_CONFIG_DIR")) {
    paths.configDir = absoluteAsGiven(*dir);
  } else if (auto xdg = nonEmpty(environment, "XDG_CONFIG_HOME")) {
    paths.configDir = absoluteAsGiven(*xdg) / "zunta";
  } else {
    paths.configDir = home / ".config" / "zunta";
  }
  if (auto dir = nonEmpty(environment, "ZUNTA_STATE_DIR")) {
    paths.stateDir = absoluteAsGiven(*dir);
  } else {
    paths.stateDir = platform::defaultStateDir(environment);
  }
  return paths;
}

fs::path ZuntaPaths::worktreeRoot(const fs::path& repository) {
  fs::path repo = repository;
  // "/a/b/proj/" names the same folder as "/a/b/proj"
  if (!repo.has_filename() && repo.has_parent_path()) repo = repo.parent_path();
  // /a/b/proj gives /a/b/.zunta-worktrees/proj, a sibling of the repository, so worktrees stay
  // outside its tree.
  return repo.parent_path() / ".zunta-worktrees" / repo.filename();
}

fs::path ZuntaPaths::projectTeamsFile(const std::string& project) {
  return absoluteAsGiven(project) / ".zunta" / "teams.toml";
}

}  // namespace zunta::foundation
