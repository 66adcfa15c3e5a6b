/*
 * Turns a path into its standard form by text alone, so the folder need not exist.
 */
#include "foundation/standard_path.h"

#include <filesystem>

#include "foundation/platform.h"

namespace zunta::foundation {

std::string standardPath(std::string_view path) {
  std::string expanded(path);
  if (expanded == "~" || expanded.starts_with("~/"))
    expanded = platform::homeDirectory() + expanded.substr(1);
  // Normalising keeps a trailing slash, so "/a/b/.." gives "/a/"; the loop below drops it.
  std::string text = std::filesystem::absolute(std::filesystem::path(expanded)).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace zunta::foundation
