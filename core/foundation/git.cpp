/*
 * Answers questions about repositories and changes their worktrees and branches by running git as
 * a child process and parsing what it prints. Questions go through a soft runner that turns a
 * failed start into nothing, so callers get an empty, false or zero answer; commands that change
 * something go through Shell::check and throw when git fails. Paths and trimmed values are parsed
 * by separate helpers because blanks and line feeds can belong to a path. Two jobs also touch the
 * disk directly: dropping a worktree's entry from git's own folder, and copying ignored
 * environment files into another checkout.
 */
#include "foundation/git.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>

#include "foundation/shell.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"

namespace zunta::foundation {

namespace fs = std::filesystem;

namespace {

// Nothing means that the run itself threw. A git that ran and exited with an error still gives a
// result, so callers check ok() themselves, and some use the output of a failed run.
std::optional<Shell::Result> runSoft(const Git& git, const std::vector<std::string>& args,
                                     const std::string& cwd, const std::optional<std::string>& input = {}) {
  try {
    Shell::Options options;
    options.cwd = cwd;
    options.input = input;
    return Shell::run(git.host(), git.executable(), args, options);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool succeeds(const Git& git, const std::vector<std::string>& args, const std::string& cwd) {
  auto result = runSoft(git, args, cwd);
  return result && result->ok();
}

// For branch names, counts and status text. Paths go through pathOutput instead, because trimming
// could cut blanks that belong to a name.
std::optional<std::string> trimmedOutput(const Git& git, const std::vector<std::string>& args,
                                         const std::string& cwd) {
  auto result = runSoft(git, args, cwd);
  if (!result || !result->ok()) return std::nullopt;
  return trimWhitespace(result->out);
}

// git ends each path it prints with one line feed; a path may hold any other byte, line feeds and
// blanks at either end included, so nothing else is trimmed.
std::optional<std::string> printedPath(const std::string& out) {
  // A lone line feed is an empty path and counts as no answer, as does output that lacks the
  // closing line feed.
  if (out.size() < 2 || out.back() != '\n') return std::nullopt;
  return out.substr(0, out.size() - 1);
}

std::optional<std::string> pathOutput(const Git& git, const std::vector<std::string>& args,
                                      const std::string& cwd) {
  auto result = runSoft(git, args, cwd);
  if (!result || !result->ok()) return std::nullopt;
  return printedPath(result->out);
}

// What rev-parse printed for its questions, one a line: the branch name, which holds no line feed,
// is taken from the end; of two paths the cut is plain only when they hold no line feed of their own.
struct Printed {
  std::string paths;
  std::optional<std::string> branch;
};
std::optional<Printed> printedAnswers(const std::string& out, bool withBranch) {
  auto all = printedPath(out);
  if (!all) return std::nullopt;
  Printed printed{std::move(*all), std::nullopt};
  if (withBranch) {
    const auto cut = printed.paths.rfind('\n');
    // With a branch asked for, "/r", line feed, "main", line feed splits into paths "/r" and
    // branch "main"; output of a single line cannot hold both and is rejected.
    if (cut == std::string::npos) return std::nullopt;
    printed.branch = printed.paths.substr(cut + 1);
    printed.paths.resize(cut);
  }
  return printed;
}
std::optional<std::pair<std::string, std::string>> twoPaths(const std::string& paths) {
  const auto cut = paths.find('\n');
  // Exactly one line feed is accepted. With two or more, nothing tells the separator from a line
  // feed inside a path, and callers then ask for each path separately.
  if (cut == std::string::npos || paths.find('\n', cut + 1) != std::string::npos) return std::nullopt;
  return std::pair{paths.substr(0, cut), paths.substr(cut + 1)};
}

// An optional sign, then digits only; anything else is 0.
int countFrom(const std::string& text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Text after the digits leaves `end` short of the end, and a number too large for int sets
  // `error`; both give 0. Callers must therefore pass trimmed text.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
  return negative ? -value : value;
}

std::vector<std::string> splitNul(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    // Pieces are never empty, which is what lets callers use back() on them without a check.
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// Matches ".env", ".env.local" and ".env-test", but not ".envrc" or "prod.env".
bool isEnvFileName(std::string_view name) {
  if (name == ".env") return true;
  for (std::string_view prefix : {".env.", ".env-", ".env_"}) {
    if (name.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Whether a folder on the way from `to` to the file is anything but a real folder (a repository may
// commit a link there): a copy would land wherever it points.
bool outsideThroughLink(const fs::path& to, const fs::path& relative) {
  fs::path at = to;
  // The last part, the file itself, is left to the caller: for "a/b/.env" only `to`/a and `to`/a/b
  // are examined.
  for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
    at /= *part;
    std::error_code error;
    const fs::file_type type = fs::symlink_status(at, error).type();
    // From the first missing folder on, nothing exists below it, so create_directories will make
    // real folders there.
    if (type == fs::file_type::not_found) return false;
    // Links, plain files and folders whose status cannot be read all count as outside.
    if (type != fs::file_type::directory) return true;
  }
  return false;
}

// `refusal` is the whole phrase, since the adjective agrees with its noun ("Base inválida").
void refuseOption(const std::string& value, const char* refusal) {
  // Git would read a value with a leading dash as an option instead of a name.
  if (!value.empty() && value.front() == '-') throw ZuntaError::invalid(std::string(refusal) + ": " + value);
}

}  // namespace

std::optional<std::string> Git::repositoryRoot(const std::string& folder) const {
  return pathOutput(*this, {"rev-parse", "--show-toplevel"}, folder);
}

// symbolic-ref also names the branch of a repository without commits, where `checkout` leaves the
// branch unset. On a detached HEAD it fails, and the answer is nothing.
std::optional<std::string> Git::currentBranch(const std::string& folder) const {
  return trimmedOutput(*this, {"symbolic-ref", "--quiet", "--short", "HEAD"}, folder);
}

Git::Checkout Git::checkout(const std::string& folder) const {
  // Top level, then HEAD's branch; an unborn HEAD fails the verification after the top level printed.
  Checkout found;
  auto result =
      runSoft(*this, {"rev-parse", "--show-toplevel", "--verify", "--quiet", "--abbrev-ref", "HEAD"}, folder);
  if (!result) return found;
  // A failed run is still parsed, without a branch: before the first commit git prints the top
  // level and then exits with an error. Outside a repository nothing is printed and the default
  // Checkout is returned.
  const auto printed = printedAnswers(result->out, result->ok());
  if (!printed || printed->paths.empty()) return found;
  found.root = printed->paths;
  found.hasCommits = result->ok();
  // On a detached HEAD, --abbrev-ref prints the word "HEAD" itself, which is not a branch.
  if (found.hasCommits && printed->branch != "HEAD") found.branch = printed->branch;
  return found;
}

bool Git::hasCommits(const std::string& folder) const {
  return succeeds(*this, {"rev-parse", "--verify", "--quiet", "HEAD"}, folder);
}

// The full ref name keeps a tag or remote branch of the same name from counting.
bool Git::branchExists(const std::string& repo, const std::string& branch) const {
  return succeeds(*this, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch}, repo);
}

// The suffix resolves only when the branch has an upstream configured. An empty name asks about
// the current branch, as git reads a bare "@{upstream}".
bool Git::hasUpstream(const std::string& folder, const std::string& branch) const {
  if (!branch.empty() && branch.front() == '-') return false;
  return succeeds(*this, {"rev-parse", "--abbrev-ref", "--symbolic-full-name", branch + "@{upstream}"},
                  folder);
}

std::optional<std::string> Git::shortStatus(const std::string& folder) const {
  return trimmedOutput(*this, {"status", "--short"}, folder);
}

// Untracked files count as changes, ignored ones do not. A failed run also answers false, so false
// alone does not prove that the tree is unchanged.
bool Git::hasUncommittedChanges(const std::string& folder) const {
  auto output = trimmedOutput(*this, {"status", "--porcelain"}, folder);
  return output && !output->empty();
}

// Counts the lines of the status, so a rename is one. With git's default settings a wholly
// untracked folder is one line too, however many files it holds.
int Git::changedFileCount(const std::string& folder) const {
  auto output = trimmedOutput(*this, {"status", "--porcelain"}, folder);
  if (!output) return 0;
  int count = 0;
  std::size_t start = 0;
  while (start <= output->size()) {
    auto end = output->find('\n', start);
    if (end == std::string::npos) end = output->size();
    if (end > start) ++count;
    start = end + 1;
  }
  return count;
}

int Git::unpushedCommits(const std::string& folder, const std::optional<std::string>& base) const {
  // The test is whether git answered, not the number: a count of 0 against the upstream ends here
  // and `base` is not tried.
  if (auto ahead = trimmedOutput(*this, {"rev-list", "--count", "@{upstream}..HEAD"}, folder)) {
    return countFrom(*ahead);
  }
  // Without an upstream the commits since `base` stand in. A base with a leading dash would be
  // taken as an option, so it gives 0.
  if (!base || (!base->empty() && base->front() == '-')) return 0;
  auto ahead = trimmedOutput(*this, {"rev-list", "--count", *base + "..HEAD"}, folder);
  return ahead ? countFrom(*ahead) : 0;
}

std::optional<std::string> Git::mainRepositoryRoot(const std::string& folder) const {
  std::optional<Checkout> ignored;
  return mainRepositoryRoot(folder, ignored);
}

// From a linked worktree this leads back to the main checkout: with top level "/w" and common
// folder "/r/.git" the answer is "/r". `main` is filled only when `folder` already lies in that
// main checkout, which spares the caller a second run.
std::optional<std::string> Git::mainRepositoryRoot(const std::string& folder,
                                                   std::optional<Checkout>& main) const {
  // Top level, common folder and HEAD's branch from one run (an unborn HEAD fails the verification
  // after the first two printed); a git that cannot give the first two together is asked apart.
  main.reset();
  std::optional<std::string> top, common;
  Checkout checkout;
  if (auto result = runSoft(*this,
                            {"rev-parse", "--show-toplevel", "--path-format=absolute", "--git-common-dir",
                             "--verify", "--quiet", "--abbrev-ref", "HEAD"},
                            folder)) {
    const auto printed = printedAnswers(result->out, result->ok());
    const auto paths = printed ? twoPaths(printed->paths) : std::nullopt;
    // The common folder must be absolute, since its parent becomes the answer; anything else sends
    // the method to the separate questions below.
    if (paths && paths->second.rfind('/', 0) == 0) {
      top = checkout.root = paths->first;
      common = paths->second;
      checkout.hasCommits = result->ok();
      if (checkout.hasCommits && printed->branch != "HEAD") checkout.branch = printed->branch;
    }
  }
  if (!top) {
    top = repositoryRoot(folder);
    if (!top) return std::nullopt;
    common = pathOutput(*this, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, folder);
  }
  // Without a common folder the checkout's own top level is the best answer left.
  if (!common) return top;
  fs::path path = fs::path(*common).lexically_normal();
  // A path ending in a slash has an empty last part, so "/r/.git/" is cut to "/r/.git" before its
  // name is compared.
  if (!path.has_filename() && path.has_parent_path()) path = path.parent_path();
  // A common folder with another name, as with a submodule's ".git/modules/x", does not sit
  // directly in a checkout, so its parent would be the wrong answer.
  if (path.filename() != ".git") return top;
  const std::string root = path.parent_path().string();
  // In a linked worktree the two roots differ, and `main` stays empty rather than describing the
  // wrong checkout.
  if (checkout.root == root) main = checkout;
  return root;
}

// Compares the checkout's own git folder with the shared one: "/r/.git/worktrees/w" against
// "/r/.git" is linked, while in the main checkout both are "/r/.git". A failed run answers false.
bool Git::isLinkedWorktree(const std::string& folder) const {
  auto dirs =
      pathOutput(*this, {"rev-parse", "--path-format=absolute", "--git-dir", "--git-common-dir"}, folder);
  if (!dirs) return false;
  auto paths = twoPaths(*dirs);
  if (!paths) {
    // a line feed in a path: each asked apart
    auto own = pathOutput(*this, {"rev-parse", "--path-format=absolute", "--git-dir"}, folder);
    auto common = pathOutput(*this, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, folder);
    if (!own || !common) return false;
    paths = std::pair{*own, *common};
  }
  // a linked worktree keeps its own git folder under the common one's worktrees/
  return fs::path(paths->first).lexically_normal() != fs::path(paths->second).lexically_normal();
}

// Answers true when the branch was created and false when an existing one was checked out; in the
// second case `base` has no effect. If both attempts fail, the second error is the one thrown.
bool Git::addWorktree(const std::string& repo, const std::string& path, const std::string& branch,
                      const std::optional<std::string>& base) const {
  refuseOption(branch, "Nome de branch inválido");
  if (base) refuseOption(*base, "Base inválida");
  fs::path parent = fs::path(path).parent_path();
  // A bare name such as "w" has no parent, and create_directories on an empty path would fail.
  if (!parent.empty()) fs::create_directories(parent);
  // A new branch is the usual case: asked first, an existing one costs another run, not every one.
  std::vector<std::string> args{"worktree", "add", "-b", branch, "--", path};
  if (base) args.push_back(*base);
  try {
    Shell::check(host_, executable_, args, repo);
    return true;
  } catch (const ZuntaError&) {
    // git refuses to make a branch that exists, before it touches anything
    if (!branchExists(repo, branch)) throw;
  }
  // Reached only when the first run failed and the branch exists; here the branch is what to check
  // out, not a name to create.
  Shell::check(host_, executable_, {"worktree", "add", "--", path, branch}, repo);
  return false;
}

// Without `force` git refuses a worktree with modified or untracked files, and that refusal is
// thrown. A locked worktree needs the doubled flag that discardWorktree passes.
void Git::removeWorktree(const std::string& repo, const std::string& path, bool force) const {
  std::vector<std::string> args{"worktree", "remove"};
  if (force) args.push_back("--force");
  // Ends the options, so a path with a leading dash is still taken as a path.
  args.push_back("--");
  args.push_back(path);
  Shell::check(host_, executable_, args, repo);
}

void Git::deleteBranch(const std::string& repo, const std::string& branch, bool force) const {
  refuseOption(branch, "Nome de branch inválido");
  // -d refuses a branch that is not fully merged, while -D deletes it regardless, and its commits
  // may then be reachable from nowhere else.
  Shell::check(host_, executable_, {"branch", force ? "-D" : "-d", branch}, repo);
}

// Drops git's entries for worktrees whose folders are gone; locked entries stay.
void Git::pruneWorktrees(const std::string& repo) const {
  Shell::check(host_, executable_, {"worktree", "prune"}, repo);
}

std::optional<Git::WorktreeEntry> Git::worktreeEntry(const std::string& repo, const std::string& path) const {
  // -z: a path may hold line feeds; every attribute ends with a NUL.
  auto listed = runSoft(*this, {"worktree", "list", "--porcelain", "-z"}, repo);
  if (!listed || !listed->ok()) return std::nullopt;
  std::error_code error;
  // Resolves links on the part of the path that exists, so the comparison also works for a
  // worktree whose folder was deleted.
  const fs::path wanted = fs::weakly_canonical(path, error);
  std::optional<WorktreeEntry> entry;
  // A "worktree " line opens a record and the attributes after it belong to that record, so this
  // remembers whether the current one is wanted.
  bool inWanted = false;
  for (const auto& line : splitNul(listed->out)) {
    if (line.rfind("worktree ", 0) == 0) {
      std::error_code ignored;
      inWanted = fs::weakly_canonical(line.substr(9), ignored) == wanted;
      if (inWanted) entry = WorktreeEntry{};
    } else if (inWanted && (line == "locked" || line.rfind("locked ", 0) == 0)) {
      // The attribute is the bare word "locked", or that word followed by a reason.
      entry->locked = true;
    }
  }
  return entry;
}

void Git::discardWorktree(const std::string& repo, const std::string& path) const {
  // Git removes a locked worktree only when --force is given twice. Uncommitted work in it is
  // lost.
  Shell::check(host_, executable_, {"worktree", "remove", "--force", "--force", "--", path}, repo);
}

namespace {

// Asked for as absolute because callers build disk paths from it, and this process does not run
// inside `repo`.
std::optional<std::string> commonDir(const Git& git, const std::string& repo) {
  return pathOutput(git, {"rev-parse", "--path-format=absolute", "--git-common-dir"}, repo);
}

}  // namespace

// The file git holds while it updates the branch; "feat/x" gives refs/heads/feat/x.lock under the
// common folder. The path is only composed, so the file need not exist.
std::optional<std::string> Git::branchLockFile(const std::string& repo, const std::string& branch) const {
  refuseOption(branch, "Nome de branch inválido");
  auto common = commonDir(*this, repo);
  if (!common) return std::nullopt;
  return (fs::path(*common) / "refs" / "heads" / (branch + ".lock")).string();
}

// Deletes git's record of a worktree by hand and leaves the worktree's own files alone. The record
// is found through its "gitdir" file, which holds the path of the worktree's ".git" file. True
// also covers the case where no record matched; false means that the common folder is unknown or a
// removal failed.
bool Git::dropWorktreeEntry(const std::string& repo, const std::string& path) const {
  auto common = commonDir(*this, repo);
  if (!common) return false;
  std::error_code error;
  const fs::path worktrees = fs::path(*common) / "worktrees";
  const fs::path wanted = fs::weakly_canonical(fs::path(path) / ".git", error);
  const std::string name = fs::path(path).filename().string();
  bool dropped = true;
  fs::directory_iterator entries(worktrees, error);
  // When there is no "worktrees" folder, opening it sets `error`, the loop is skipped and the
  // answer is true, as nothing needs dropping.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    if (!entries->is_directory()) continue;
    std::ifstream file(entries->path() / "gitdir");
    std::string gitdir;
    std::getline(file, gitdir);
    std::error_code ignored;
    // An entry whose "gitdir" is missing or empty names no worktree, so it is matched by its
    // folder name against the last part of `path`.
    const bool ours =
        gitdir.empty() ? entries->path().filename() == name : fs::weakly_canonical(gitdir, ignored) == wanted;
    if (!ours) continue;
    fs::remove_all(entries->path(), ignored);
    if (ignored) dropped = false;
  }
  return dropped;
}

// Tells how many commits would be lost with the branch: of three commits, one of them also on
// another branch, it counts two. --exclude applies to the --branches after it; without it the
// branch would rule out its own commits and the count would be 0.
std::optional<int> Git::commitsOnlyOn(const std::string& repo, const std::string& branch) const {
  refuseOption(branch, "Nome de branch inválido");
  // Branches, tags and remote branches only: a worktree's HEAD that a killed `worktree add` left
  // unborn would fail the whole count, and a commit only such a HEAD or a stash reaches is kept.
  auto counted = trimmedOutput(*this,
                               {"rev-list", "--count", "refs/heads/" + branch, "--not", "--exclude=" + branch,
                                "--branches", "--tags", "--remotes"},
                               repo);
  // Nothing means that the count is unknown, which callers must keep apart from 0.
  if (!counted || counted->empty()) return std::nullopt;
  return countFrom(*counted);
}

void Git::renameBranch(const std::string& repo, const std::string& from, const std::string& to) const {
  refuseOption(from, "Nome de branch inválido");
  refuseOption(to, "Nome de branch inválido");
  // -m refuses when `to` already exists, so another branch is not overwritten; the refusal is
  // thrown.
  Shell::check(host_, executable_, {"branch", "-m", from, to}, repo);
}

// Two passes: the first lists untracked files that match the patterns in .worktreeinclude, the
// second keeps those that git's usual rules ignore too. A file that matches the patterns but is
// not ignored is left out.
std::vector<std::string> Git::includedFiles(const std::string& root) const {
  fs::path include = fs::path(root) / ".worktreeinclude";
  std::error_code error;
  if (!fs::exists(include, error)) return {};
  auto listed =
      runSoft(*this, {"ls-files", "-z", "--others", "--ignored", "--exclude-from=" + include.string()}, root);
  if (!listed || !listed->ok()) return {};
  std::string input;
  for (const auto& piece : splitNul(listed->out)) {
    // A trailing slash marks a folder, such as a nested repository, and only files are wanted.
    if (piece.back() == '/') continue;
    input += piece;
    input += '\0';
  }
  if (input.empty()) return {};
  // -z (NUL-separated input and output): otherwise git quotes names that are not plain ASCII.
  auto ignored = runSoft(*this, {"check-ignore", "-z", "--stdin"}, root, input);
  // The exit status is not tested, because check-ignore exits with 1 when nothing is ignored; its
  // output is then empty and so is the list.
  if (!ignored) return {};
  return splitNul(ignored->out);
}

std::vector<std::string> Git::copyEnvFiles(const std::string& from, const std::string& to) const noexcept {
  std::optional<std::string> root;
  try {
    root = repositoryRoot(from);
  } catch (...) {
  }
  if (!root) return {};
  return copyEnvFilesFromRoot(*root, to);
}

std::vector<std::string> Git::copyEnvFilesFromRoot(const std::string& root,
                                                   const std::string& to) const noexcept {
  std::vector<std::string> copied;
  try {
    // The set removes duplicates, since a file can come from both searches, and its sorted order
    // decides which files fall within the limit below.
    std::set<std::string> candidates;
    // --directory reports a wholly ignored folder as one entry, such as "node_modules/", instead
    // of walking it. Environment files inside such a folder are therefore not found here, but
    // includedFiles, which lacks the flag, can still name them.
    auto listed = runSoft(
        *this, {"ls-files", "-z", "--others", "--ignored", "--exclude-standard", "--directory"}, root);
    if (listed && listed->ok()) {
      for (auto& piece : splitNul(listed->out)) {
        if (piece.back() == '/') continue;
        if (isEnvFileName(fs::path(piece).filename().string())) candidates.insert(std::move(piece));
      }
    }
    for (auto& piece : includedFiles(root)) candidates.insert(std::move(piece));

    std::size_t considered = 0;
    for (const auto& relative : candidates) {
      // Candidates skipped further down count as well, so the limit bounds the work done and not
      // the number of copies.
      if (considered++ == maxCopiedCandidates) break;
      fs::path source = fs::path(root) / relative;
      fs::path destination = fs::path(to) / relative;
      std::error_code error;
      if (outsideThroughLink(to, relative)) continue;
      // symlink_status does not follow links, so even a dangling link at the destination counts as
      // present and is left alone.
      if (fs::symlink_status(destination, error).type() != fs::file_type::not_found) continue;
      struct stat info {};
      // stat follows links, so a link to a regular file passes and its content is copied; folders,
      // sockets and dangling links are skipped.
      if (::stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      // A file of exactly `maxCopiedBytes` is still copied.
      if (info.st_size > maxCopiedBytes) continue;
      fs::create_directories(destination.parent_path(), error);
      // Without an overwrite option, a file that appeared since the check above makes the copy
      // fail and is kept.
      if (!fs::copy_file(source, destination, fs::copy_options::none, error) || error) continue;
      // The umask must not widen or narrow the copy: 0600 stays 0600.
      fs::permissions(destination, fs::perms(info.st_mode & 07777), error);
      // Recorded relative to the root, and only after the copy succeeded.
      copied.push_back(relative);
    }
  } catch (...) {
  }
  // An exception midway also ends here, so the caller still learns which files were copied before
  // it.
  return copied;
}

}  // namespace zunta::foundation
