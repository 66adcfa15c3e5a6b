// Whether a D-Bus session bus answers, told without a D-Bus library: each unix address of the bus is
// tried with one connect(), as a client would before it authenticates.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/platform.h"

namespace zunta::foundation::platform {
namespace {

// A value of an address, %XX escapes decoded.
std::string unescaped(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
      out += static_cast<char>(std::strtol(value.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
    pieces.push_back(text.substr(start, at - start));
  pieces.push_back(text.substr(start));
  return pieces;
}

bool connects(const std::string& path, bool abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t offset = abstract ? 1 : 0;
  if (path.empty() || path.size() + offset >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path + offset, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const auto length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
  ::close(fd);
  return ok;
}

// One address "transport:key=value,...". Transports other than unix are taken as answering.
bool answers(const std::string& entry, const Environment& environment) {
  const auto colon = entry.find(':');
  if (colon == std::string::npos) return false;
  if (entry.substr(0, colon) != "unix") return true;
  for (const auto& pair : split(entry.substr(colon + 1), ',')) {
    const auto equals = pair.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = pair.substr(0, equals), value = unescaped(pair.substr(equals + 1));
    if (key == "path") return connects(value, false);
    if (key == "abstract") return connects(value, true);
    if (key == "runtime" && value == "yes") {
      auto runtime = nonEmpty(environment, "XDG_RUNTIME_DIR");
      return runtime && connects(*runtime + "/bus", false);
    }
  }
  return false;  // a listening address (dir=, tmpdir=) names no bus to connect to
}

}  // namespace

bool sessionBusReachable(const Environment& environment) {
  if (auto address = nonEmpty(environment, "DBUS_SESSION_BUS_ADDRESS")) {
    for (const auto& entry : split(*address, ';'))
      if (answers(entry, environment)) return true;
    return false;
  }
  if (auto runtime = nonEmpty(environment, "XDG_RUNTIME_DIR"); runtime && connects(*runtime + "/bus", false))
    return true;
  return nonEmpty(environment, "DISPLAY").has_value();
}

}  // namespace zunta::foundation::platform
