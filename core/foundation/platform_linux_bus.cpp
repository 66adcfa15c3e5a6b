// Whether a D-Bus session bus answers, told without a D-Bus library: each unix address of the bus is
// tried with one connect(), as a client would before it authenticates.
#include <unistd.h>

#include "foundation/platform.h"
#include "foundation/platform_linux_bus_address.h"

namespace zunta::foundation::platform {
namespace {

bool connects(const std::string& path, bool abstract) {
  const int fd = connectUnixSocket(path, abstract);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// One address entry. Transports other than unix are taken as answering.
bool answers(const BusAddressEntry& entry, const Environment& environment) {
  if (!entry.transport) return false;
  if (*entry.transport != "unix") return true;
  for (const auto& [key, value] : entry.values) {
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
    for (const auto& entry : busAddressEntries(*address))
      if (answers(entry, environment)) return true;
    return false;
  }
  if (auto runtime = nonEmpty(environment, "XDG_RUNTIME_DIR"); runtime && connects(*runtime + "/bus", false))
    return true;
  return nonEmpty(environment, "DISPLAY").has_value();
}

}  // namespace zunta::foundation::platform
