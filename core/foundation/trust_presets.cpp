#include "foundation/trust_presets.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/platform.h"
#include "foundation/text.h"

namespace zunta::foundation {
namespace fs = std::filesystem;

namespace {

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> realPath(const std::string& folder) {
  std::unique_ptr<char, decltype(&free)> resolved(::realpath(folder.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

fs::path claudeConfigFile(const Environment& environment) {
  if (auto dir = environment.find("CLAUDE_CONFIG_DIR"); dir != environment.end()) {
    std::string value = dir->second;
    if (!value.empty() && value.front() == '~')
      value = platform::homeDirectory(environment) + value.substr(1);
    return value + "/.claude.json";
  }
  return platform::homeDirectory(environment) + "/.claude.json";
}

}  // namespace

std::optional<TrustAdapter> TrustPresets::adapter(std::string_view text) {
  if (text == "claude") return TrustAdapter::claude;
  return std::nullopt;
}

std::string_view TrustPresets::name(TrustAdapter adapter) {
  switch (adapter) {
    case TrustAdapter::claude:
      return "claude";
  }
  return "claude";
}

std::string_view TrustPresets::questionPattern(TrustAdapter adapter) {
  switch (adapter) {
    case TrustAdapter::claude:
      return "trust this folder|Do you trust the files";
  }
  return {};
}

bool TrustPresets::isTrusted(TrustAdapter adapter, const std::string& folder,
                             const Environment& environment) {
  auto contents = readFile(claudeConfigFile(environment));
  if (!contents) return false;
  nlohmann::json document = nlohmann::json::parse(*contents, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return false;
  auto projects = document.find("projects");
  if (projects == document.end() || !projects->is_object()) return false;
  return trustedAncestor(folder, [&](const std::string& path) {
    auto entry = projects->find(path);
    if (entry == projects->end() || !entry->is_object()) return false;
    auto accepted = entry->find("hasTrustDialogAccepted");
    return accepted != entry->end() && accepted->is_boolean() && accepted->get<bool>();
  });
}

bool TrustPresets::trustedAncestor(const std::string& folder,
                                   const std::function<bool(const std::string&)>& predicate) {
  std::vector<std::string> starts;
  if (auto real = realPath(folder)) starts.push_back(withoutTrailingSlash(*real));
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  if (!error) {
    std::string lexical = withoutTrailingSlash(absolute.lexically_normal().string());
    if (starts.empty() || starts.front() != lexical) starts.push_back(lexical);
  }
  for (const auto& start : starts) {
    std::string current = start;
    while (!current.empty()) {
      if (predicate(current)) return true;
      if (std::string composed = toNFC(current); composed != current && predicate(composed)) return true;
      std::string parent = parentOf(current);
      if (parent == current) break;
      current = parent;
    }
  }
  return false;
}

}  // namespace zunta::foundation
