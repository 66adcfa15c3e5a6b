#include "session/session_support.h"

#include <uuid/uuid.h>

#include <filesystem>

#include "foundation/platform.h"

namespace zunta::session::detail {

store::TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::string newId() {
  uuid_t raw;
  uuid_generate_random(raw);
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

std::string standardPath(const std::string& path) {
  std::string expanded = path;
  if (expanded == "~" || expanded.rfind("~/", 0) == 0)
    expanded = foundation::platform::homeDirectory() + expanded.substr(1);
  std::string text = std::filesystem::absolute(std::filesystem::path(expanded)).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace zunta::session::detail
