#include <string>

#include "shared.h"

namespace zunta::cli {

std::string relative(std::chrono::system_clock::time_point point) {
  return relative(point, std::chrono::system_clock::now());
}

std::string relative(std::chrono::system_clock::time_point point, std::chrono::system_clock::time_point now) {
  // duration_cast truncates toward zero, so a point in the near future gives "0s" or "-5s".
  const long long n = std::chrono::duration_cast<std::chrono::seconds>(now - point).count();
  if (n < 60) return std::to_string(n) + "s";
  if (n < 3600) return std::to_string(n / 60) + "min";
  if (n < 86400) return std::to_string(n / 3600) + "h";
  return std::to_string(n / 86400) + "d";
}

}  // namespace zunta::cli
