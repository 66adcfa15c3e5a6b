#pragma once
// A private D-Bus session bus for one test (dbus-daemon in a temp folder), stopped at the end.
#include <sys/types.h>

#include <string>

#include "support/support.h"

namespace zunta::testing {

// A value inside a D-Bus address: bytes other than the optionally-escaped set become %XX.
std::string dbusEscaped(const std::string& value);

// A unix socket listening at `path`, as systemd makes the "bus" of a runtime folder; closed at the end.
// Throws std::runtime_error when it cannot be made.
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::string& path);
  ~ListeningSocket();
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

 private:
  int fd_ = -1;
};

class PrivateBus {
 public:
  // `session`: the machine's session services can be started on demand (a keyring, a notification
  // server); `none`: nothing is on the bus but what a test puts there.
  enum class Services { session, none };
  // How clients authenticate (with Services::none): as the user on the socket, or anonymously only.
  enum class Authentication { external, anonymous };
  explicit PrivateBus(Services services = Services::session,
                      Authentication authentication = Authentication::external);
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  TempFolder folder_;
  std::string address_;
  pid_t pid_ = 0;
};

}  // namespace zunta::testing
