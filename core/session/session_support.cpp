#include "session/session_support.h"

#include "foundation/new_id.h"
#include "foundation/standard_path.h"

namespace zunta::session::detail {

store::TimePoint now() {
  return std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

std::string newId() {
  return foundation::newId();
}

std::string standardPath(const std::string& path) {
  return foundation::standardPath(path);
}

}  // namespace zunta::session::detail
