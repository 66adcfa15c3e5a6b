#pragma once
// D-Bus addresses as a client reads them ("transport:key=value,...;..."), shared by the bus check and
// the change signal's own client.
#include <optional>
#include <string>
#include <vector>

#include "foundation/unix_socket.h"

namespace zunta::foundation::platform {

struct BusAddressEntry {
  std::optional<std::string> transport;                     // none: the entry has no colon
  std::vector<std::pair<std::string, std::string>> values;  // %XX escapes decoded
  std::optional<std::string> value(const std::string& key) const;
};

// The entries of an address in the order a client tries them.
std::vector<BusAddressEntry> busAddressEntries(const std::string& address);

}  // namespace zunta::foundation::platform
