#include "foundation/user_notifier.h"

#include <gio/gio.h>
#include <signal.h>

#include <charconv>

#include "foundation/atomic_file.h"
#include "foundation/change_notifier.h"
#include "foundation/executable_locator.h"
#include "foundation/shell.h"
#include "foundation/text.h"

namespace zunta::foundation {

namespace {

bool notifyOverBus(const std::string& address, const std::string& title, const std::string& body) {
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
  if (!connection) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", "zunta", 0u, "", title.c_str(), body.c_str(), nullptr, nullptr, -1),
      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr, nullptr);
  bool shown = reply != nullptr;
  if (reply) g_variant_unref(reply);
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return shown;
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
                          const Delivery& delivery) noexcept {
  try {
    if (appIsRunning(paths)) return;
    std::string cleanTitle = sanitizeUtf8(title);
    std::string cleanBody = sanitizeUtf8(body);
    auto address = delivery.busAddress ? delivery.busAddress : ChangeNotifier::sessionBusAddress();
    if (address && notifyOverBus(*address, cleanTitle, cleanBody)) return;
    auto notifySend =
        delivery.notifySend ? delivery.notifySend : ExecutableLocator::shared().locate("notify-send");
    if (!notifySend) return;
    Shell::run(*notifySend, {"--", cleanTitle, cleanBody});
  } catch (...) {
  }
}

}  // namespace zunta::foundation
