#pragma once
// Desktop notifications for a session that needs attention, unless the companion application runs.
#include <optional>
#include <string>

#include "foundation/host.h"
#include "foundation/paths.h"

namespace zunta::foundation {

class UserNotifier {
 public:
  // How a notification is delivered; empty fields take the session bus of the host's environment and
  // the `notify-send` the host's tool finder finds.
  struct Delivery {
    std::optional<std::string> busAddress;
    std::optional<std::string> notifySend;
  };

  // True when <stateDir>/app.pid holds a process id greater than 0 of a living process.
  static bool appIsRunning(const ZuntaPaths& paths);
  // Shows the notification through org.freedesktop.Notifications, else `notify-send -- TITLE BODY`
  // run on the host; nothing without a session bus. Never fails.
  static void notify(const std::string& title, const std::string& body, const ZuntaPaths& paths,
                     const Host& host, const Delivery& delivery = {}) noexcept;
};

}  // namespace zunta::foundation
