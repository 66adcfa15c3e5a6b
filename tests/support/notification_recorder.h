#pragma once
// A desktop notification server on a private bus (support/private_bus.h) that records what it is
// asked to show: "summary|body" for each org.freedesktop.Notifications.Notify, in order.
#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zunta::testing {

class NotificationRecorder {
 public:
  // Owns the notification service's name on the bus at `address` until it is destroyed.
  explicit NotificationRecorder(const std::string& address);
  ~NotificationRecorder();
  NotificationRecorder(const NotificationRecorder&) = delete;
  NotificationRecorder& operator=(const NotificationRecorder&) = delete;

  std::vector<std::string> received();

 private:
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

  GMainContext* context_;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* connection_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

}  // namespace zunta::testing
