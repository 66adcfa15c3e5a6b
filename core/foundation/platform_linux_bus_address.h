#pragma once
// D-Bus addresses as a client reads them ("transport:key=value,...;..."), and the connect() to a
// unix one, shared by the bus check and the change signal's own client.
#include <optional>
#include <string>
#include <vector>

namespace zunta::foundation::platform {

struct BusAddressEntry {
  std::optional<std::string> transport;                     // none: the entry has no colon
  std::vector<std::pair<std::string, std::string>> values;  // %XX escapes decoded
  std::optional<std::string> value(const std::string& key) const;
};

// The entries of an address in the order a client tries them.
std::vector<BusAddressEntry> busAddressEntries(const std::string& address);

// A connected unix stream socket (close-on-exec) to `path`, in the abstract namespace when asked;
// -1 when nothing accepts there.
int connectUnixSocket(const std::string& path, bool abstract);

}  // namespace zunta::foundation::platform
