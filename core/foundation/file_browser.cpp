/*
 * Lists one folder level, reads a file as text, binary or too large, writes edited text back and
 * maps git's changed paths. A listing builds its nodes from the disk first, then asks git once
 * about all their names, and sorts last. A write can compare the file with text read earlier,
 * cleaned the same way as in a read, before it replaces anything. Listing, reading and writing
 * throw on disk errors, while a failed git run only means that nothing is marked as ignored or
 * changed.
 */
#include "foundation/file_browser.h"

#include <sys/stat.h>
#include <unicode/coll.h>

#include <algorithm>
#include <filesystem>
#include <memory>

#include "foundation/atomic_file.h"
#include "foundation/shell.h"
#include "foundation/text.h"

namespace zunta::foundation {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBinaryProbe = 8000;

// Content is text when its first 8000 bytes hold no NUL, so an empty file is text and a NUL at
// index 8000 or later does not count.
bool looksBinary(std::string_view content) {
  return content.substr(0, kBinaryProbe).find('\0') != std::string_view::npos;
}

// Empty pieces are dropped and a last piece without a closing NUL still counts: "a", NUL, NUL, "b"
// gives "a" and "b".
std::vector<std::string> splitNul(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\0', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// The names among `names` that git ignores in `folder`. NUL-separated both ways: otherwise git
// quotes names that are not plain ASCII and cannot take names holding a line feed.
std::set<std::string> ignoredNames(const std::vector<std::string>& names, const std::string& folder,
                                   const Git& git) {
  std::string input;
  for (const auto& name : names) {
    input += name;
    input += '\0';
  }
  try {
    Shell::Options options;
    options.cwd = folder;
    options.input = input;
    auto result = Shell::run(git.host(), git.executable(), {"check-ignore", "-z", "--stdin"}, options);
    // check-ignore exits with 1 when none of the names is ignored, so this covers that ordinary
    // case as well as a real failure.
    if (!result.ok()) return {};
    auto pieces = splitNul(result.out);
    return {pieces.begin(), pieces.end()};
  } catch (const std::exception&) {
    return {};
  }
}

// A file manager's order: case-insensitive, digits by numeric value.
class NameOrder {
 public:
  NameOrder() {
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(icu::Collator::createInstance(icu::Locale("pt", "BR"), status));
    // Without a collator the comparison falls back to plain byte order, so a listing is still
    // sorted.
    if (U_FAILURE(status)) {
      collator_.reset();
      return;
    }
    // Secondary strength ignores case but still tells accents apart; with numeric collation
    // "file2" sorts before "file10".
    collator_->setStrength(icu::Collator::SECONDARY);
    collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  }

  bool operator()(const std::string& a, const std::string& b) const {
    if (!collator_) return a < b;
    UErrorCode status = U_ZERO_ERROR;
    // "README" and "readme" are not less than each other either way, so the stable sort in `list`
    // leaves them in the order the folder gave them.
    return collator_->compareUTF8(a, b, status) == UCOL_LESS;
  }

 private:
  std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

std::string_view rawValue(FileChange change) {
  switch (change) {
    case FileChange::modified:
      return "modified";
    case FileChange::added:
      return "added";
    case FileChange::deleted:
      return "deleted";
    case FileChange::untracked:
      return "untracked";
    case FileChange::renamed:
      return "renamed";
  }
  return "modified";
}

// Compares against rawValue, so the spellings live in one place; a new kind must also join this
// list or its text will not parse back.
std::optional<FileChange> fileChangeFromRaw(std::string_view raw) {
  for (auto change : {FileChange::modified, FileChange::added, FileChange::deleted, FileChange::untracked,
                      FileChange::renamed}) {
    if (rawValue(change) == raw) return change;
  }
  return std::nullopt;
}

const std::set<std::string>& FileBrowser::alwaysHidden() {
  static const std::set<std::string> names{".git", ".DS_Store"};
  return names;
}

std::vector<FileNode> FileBrowser::list(const std::string& folder, const std::optional<Git>& git) {
  std::vector<FileNode> nodes;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (alwaysHidden().count(name)) continue;
    FileNode node;
    node.path = (fs::path(folder) / name).string();
    node.name = name;
    struct stat info {};
    // When lstat fails, for instance because the entry vanished since it was listed, the node
    // stays in the list as a file of size 0.
    if (::lstat(entry.path().c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) {
        struct stat target {};
        // A dangling link fails stat and so counts as a file.
        node.isDirectory = ::stat(entry.path().c_str(), &target) == 0 && S_ISDIR(target.st_mode);
      } else {
        node.isDirectory = S_ISDIR(info.st_mode);
      }
      // For a link this is the size of the link itself, not of its target, since `info` comes from
      // lstat.
      node.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
    }
    nodes.push_back(std::move(node));
  }
  if (git && !nodes.empty()) {
    std::vector<std::string> names;
    for (const auto& node : nodes) names.push_back(node.name);
    // Bare names are enough because git runs inside `folder`.
    auto ignored = ignoredNames(names, folder, *git);
    for (auto& node : nodes) node.isIgnored = ignored.count(node.name) > 0;
  }
  NameOrder order;
  std::stable_sort(nodes.begin(), nodes.end(), [&order](const FileNode& a, const FileNode& b) {
    if (a.isDirectory != b.isDirectory) return a.isDirectory;
    return order(a.name, b.name);
  });
  return nodes;
}

FileContent FileBrowser::read(const std::string& path, std::int64_t maxBytes) {
  std::int64_t size = static_cast<std::int64_t>(fs::file_size(path));
  // Checked before the content is loaded, so a huge file costs no memory; a file of exactly
  // `maxBytes` is still read.
  if (size > maxBytes) return FileContent::tooLarge(size);
  auto content = readFile(path);
  if (!content) throw fs::filesystem_error("read", path, std::make_error_code(std::errc::io_error));
  if (looksBinary(*content)) return FileContent::binary(size);
  return FileContent::makeText(sanitizeUtf8(*content));
}

// Stricter than `read`, which cleans invalid UTF-8 and carries on: here the whole content must be
// valid. There is no size limit, and a missing file answers false.
bool FileBrowser::isUTF8Text(const std::string& path) noexcept {
  try {
    auto content = readFile(path);
    return content && !looksBinary(*content) && isValidUtf8(*content);
  } catch (...) {
    return false;
  }
}

void FileBrowser::write(const std::string& text, const std::string& path,
                        const std::optional<std::string>& expecting) {
  // Links are resolved first, so that the replacement lands on the file a link points to and the
  // link survives.
  fs::path target = fs::canonical(path);  // throws when missing: this never creates a file
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    throw fs::filesystem_error("stat", target, std::error_code(errno, std::generic_category()));
  }
  if (expecting) {
    auto current = readFile(target);
    if (!current) throw fs::filesystem_error("read", target, std::make_error_code(std::errc::io_error));
    // The disk content is cleaned as in `read` before comparing; otherwise a file with invalid
    // bytes would never match the text a reader was given.
    if (!canonicallyEqual(sanitizeUtf8(*current), *expecting)) throw WriteError();
  }
  // The mask keeps the set-user-ID, set-group-ID and sticky bits along with the nine permission
  // bits.
  mode_t mode = info.st_mode & 07777;
  writeFileAtomically(target, text, mode);
  std::error_code ignored;
  // A failure here is ignored because the new content is already in place.
  fs::permissions(target, fs::perms(mode), ignored);
}

std::map<std::string, FileChange> FileBrowser::changes(const std::string& folder,
                                                       const std::optional<Git>& git) noexcept {
  try {
    if (!git) return {};
    // Git reports paths relative to the top level, so the root is needed to make them absolute.
    // The result covers the whole repository even when `folder` lies deeper.
    auto root = git->repositoryRoot(folder);
    if (!root) return {};
    Shell::Options options;
    options.cwd = *root;
    auto result = Shell::run(git->host(), git->executable(),
                             {"status", "--porcelain=v1", "-z", "--untracked-files=all"}, options);
    if (!result.ok()) return {};
    return parsePorcelain(result.out, *root);
  } catch (...) {
    return {};
  }
}

std::map<std::string, FileChange> FileBrowser::parsePorcelain(std::string_view output,
                                                              const std::string& root) {
  std::map<std::string, FileChange> changes;
  auto pieces = splitNul(output);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::string& piece = pieces[i];
    // An entry is two status letters, a blank and the path from index 3 on, so anything shorter
    // than four bytes holds no path.
    if (piece.size() < 4) continue;
    std::string status = piece.substr(0, 2);
    FileChange kind = FileChange::modified;
    // The order of these tests decides mixed states: "RM" is renamed and "AD" is added. What
    // matches none, such as " M" or "UU", stays modified.
    if (status == "??") {
      kind = FileChange::untracked;
    } else if (status.find('R') != std::string::npos) {
      // With -z the new path comes first and the old one follows as its own piece: "R  new.txt",
      // then "old.txt". Unskipped, the old path would be parsed as an entry.
      kind = FileChange::renamed;
      ++i;  // the path it was renamed from
    } else if (status.find('C') != std::string::npos) {
      kind = FileChange::added;  // a copy is a new path; its source follows
      ++i;
    } else if (status.find('A') != std::string::npos) {
      kind = FileChange::added;
    } else if (status.find('D') != std::string::npos) {
      kind = FileChange::deleted;
    }
    std::string key = root + "/" + piece.substr(3);
    changes[key] = kind;
    std::string parent = fs::path(key).parent_path().string();
    // With root "/r", a change in "/r/src/a/b.txt" marks "/r/src/a" and "/r/src" and stops before
    // "/r". A parent already in the map ends the climb, since its own parents were marked when it
    // was entered.
    while (parent.size() > root.size() && !changes.count(parent)) {
      changes[parent] = FileChange::modified;
      parent = fs::path(parent).parent_path().string();
    }
  }
  return changes;
}

}  // namespace zunta::foundation
