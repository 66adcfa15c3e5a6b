#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "shared.h"

namespace zunta::cli {

std::string relative(std::chrono::system_clock::time_point point, std::chrono::system_clock::time_point now) {
  // duration_cast truncates toward zero, so a point in the near future gives "0s" or "-5s".
  const long long n = std::chrono::duration_cast<std::chrono::seconds>(now - point).count();
  // A listing has one a row: written in place rather than joined from two strings.
  auto text = [](long long value, std::string_view unit) {
    char buffer[32];
    char* end = std::to_chars(buffer, buffer + 24, value).ptr;
    end = std::copy(unit.begin(), unit.end(), end);
    return std::string(buffer, end);
  };
  if (n < 60) return text(n, "s");
  if (n < 3600) return text(n / 60, "min");
  if (n < 86400) return text(n / 3600, "h");
  return text(n / 86400, "d");
}

}  // namespace zunta::cli
