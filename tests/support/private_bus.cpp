/*
 * Starts a D-Bus daemon for a test and makes bare listening sockets. The daemon puts itself in the
 * background and prints its address and process id, which the bus keeps to hand out the one and to
 * end the daemon with the other.
 */
#include "support/private_bus.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>
#include <string_view>

#include "foundation/shell.h"
#include "foundation/text.h"

namespace zunta::testing {

std::string dbusEscaped(const std::string& value) {
  std::string out;
  // Unsigned, because isalnum is undefined for negative values. A blank becomes %20 and a single
  // quote %27, so "/tmp/a 'b" gives "/tmp/a%20%27b".
  for (unsigned char c : value) {
    if (std::isalnum(c) || std::string_view("-_/\\.*").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

ListeningSocket::ListeningSocket(const std::string& path)
    : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_, 4) != 0) {
    // The destructor does not run when the constructor throws, so the descriptor is closed here.
    if (fd_ >= 0) ::close(fd_);
    throw std::runtime_error("no socket at " + path);
  }
}

ListeningSocket::~ListeningSocket() {
  ::close(fd_);
}

PrivateBus::PrivateBus(Services services, Authentication authentication) {
  std::string config = "--session";
  if (services == Services::none) {
    const std::string auth = authentication == Authentication::external
                                 ? "<auth>EXTERNAL</auth>"
                                 : "<auth>ANONYMOUS</auth><allow_anonymous/>";
    const auto file = folder_.write(
        "bus.conf", "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>" + auth +
                        "<policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                        "<allow own=\"*\"/></policy></busconfig>\n");
    config = "--config-file=" + file.string();
  }
  // The address given here takes the place of the one in the configuration. The temp folder's name
  // holds a blank and a quote, hence the escaping.
  auto result = foundation::Shell::run(zunta::testing::host(), "/usr/bin/dbus-daemon",
                                       {config, "--fork", "--print-address=1", "--print-pid=1",
                                        "--address=unix:dir=" + dbusEscaped(folder_.path().string())});
  auto lines = foundation::splitLines(result.out);
  // The address is expected on the first line and the process id on the second.
  if (!result.ok() || lines.size() < 2) throw std::runtime_error("dbus-daemon: " + result.err);
  address_ = lines[0];
  pid_ = std::stoi(lines[1]);
}

PrivateBus::~PrivateBus() {
  // The check matters: kill with pid 0 would signal the test's own process group.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

}  // namespace zunta::testing
