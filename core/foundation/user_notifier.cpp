#include "foundation/user_notifier.h"

#include <signal.h>

#include <charconv>

#include "foundation/atomic_file.h"
#include "foundation/change_notifier.h"
#include "foundation/executable_locator.h"
#include "foundation/loadable_module.h"
#include "foundation/shell.h"
#include "foundation/text.h"

namespace zunta::foundation {

namespace {

// False also when the zunta-bus module cannot be loaded: notify-send may still show it.
bool notifyOverBus(const std::string& address, const std::string& title, const std::string& body) {
  try {
    const auto& bus = LoadableModule::table<zunta_bus_table>("bus");
    return bus.notify(address.c_str(), "zunta", title.c_str(), body.c_str(), 3000) != 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool UserNotifier::appIsRunning(const ZuntaPaths& paths) {
  auto contents = readFile(paths.appPidFile());
  if (!contents) return false;
  std::string text = trimWhitespace(*contents);
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::int32_t pid = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return false;
  // 0 and negative ids name process groups: kill() would succeed and silence every notification.
  if (pid <= 0) return false;
  return ::kill(pid, 0) == 0;
}

void UserNotifier::notify(const std::string& title, const std::string& body, const ZuntaPaths& paths,
                          const Host& host, const Delivery& delivery) noexcept {
  try {
    if (appIsRunning(paths)) return;
    std::string cleanTitle = sanitizeUtf8(title);
    std::string cleanBody = sanitizeUtf8(body);
    auto address =
        delivery.busAddress ? delivery.busAddress : ChangeNotifier::sessionBusAddress(host.environment());
    // notify-send talks to the same bus: without one nothing can be shown, and looking it up could
    // ask the login shell.
    if (!address || notifyOverBus(*address, cleanTitle, cleanBody)) return;
    auto notifySend = delivery.notifySend ? delivery.notifySend : host.tools().locate("notify-send");
    if (!notifySend) return;
    Shell::run(host, *notifySend, {"--", cleanTitle, cleanBody});
  } catch (...) {
  }
}

}  // namespace zunta::foundation
