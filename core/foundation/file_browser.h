#pragma once
// A project folder's file tree for programs that show and edit its files: listings with git's
// ignore state, reads that tell text from binary, guarded writes and git's changed paths.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/git.h"

namespace zunta::foundation {

struct FileNode {
  std::string path;  // the listed folder's path followed by the name; the node's identity
  std::string name;
  bool isDirectory = false;  // for a symbolic link: whether its target is an existing folder
  std::int64_t size = 0;
  bool isIgnored = false;

  const std::string& id() const { return path; }
  bool operator==(const FileNode&) const = default;
};

struct FileContent {
  enum class Kind { text, binary, tooLarge };
  Kind kind = Kind::text;
  std::string text;       // for `text`
  std::int64_t size = 0;  // for `binary` and `tooLarge`

  static FileContent makeText(std::string text) { return {Kind::text, std::move(text), 0}; }
  static FileContent binary(std::int64_t size) { return {Kind::binary, {}, size}; }
  static FileContent tooLarge(std::int64_t size) { return {Kind::tooLarge, {}, size}; }
  bool operator==(const FileContent&) const = default;
};

enum class FileChange { modified, added, deleted, untracked, renamed };
std::string_view rawValue(FileChange change);
std::optional<FileChange> fileChangeFromRaw(std::string_view raw);

class FileBrowser {
 public:
  struct WriteError : std::runtime_error {
    enum class Kind { changedOnDisk };
    Kind kind = Kind::changedOnDisk;
    WriteError() : std::runtime_error("O arquivo mudou no disco depois que você abriu.") {}
    bool operator==(const WriteError& other) const { return kind == other.kind; }
  };

  static const std::set<std::string>& alwaysHidden();  // ".git", ".DS_Store"
  static constexpr std::int64_t maxBytes = 2'097'152;

  // One level, folders first, then names in a file manager's order. Throws std::filesystem errors.
  static std::vector<FileNode> list(const std::string& folder, const std::optional<Git>& git = std::nullopt);
  static FileContent read(const std::string& path, std::int64_t maxBytes = FileBrowser::maxBytes);
  static bool isUTF8Text(const std::string& path) noexcept;
  // Writes atomically (mode kept) only when the file still holds `expecting`; never creates a file.
  static void write(const std::string& text, const std::string& path,
                    const std::optional<std::string>& expecting = std::nullopt);
  // Full path -> change, with the changed paths' folders marked modified. Never throws.
  static std::map<std::string, FileChange> changes(const std::string& folder,
                                                   const std::optional<Git>& git = std::nullopt) noexcept;
  // Git's NUL-separated short status, paths made absolute under `root`.
  static std::map<std::string, FileChange> parsePorcelain(std::string_view output, const std::string& root);
};

}  // namespace zunta::foundation
