/*
 * Serves the notification interface on a GLib main context and thread of its own, and keeps the
 * text of each request for a test to read. The constructor connects, exports the object and asks
 * for the name, and only then starts the thread. call() runs on that thread and received() on the
 * caller's, so mutex_ guards the list they share. The destructor ends the thread before it
 * releases what the loop uses.
 */
#include "support/notification_recorder.h"

#include <stdexcept>

namespace zunta::testing {

NotificationRecorder::NotificationRecorder(const std::string& address) : context_(g_main_context_new()) {
  // GDBus delivers an object's calls in the context that is the thread's default when the object
  // is registered. Without this push they would go to the constructing thread's context, which may
  // never run.
  g_main_context_push_thread_default(context_);
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  connection_ = g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, nullptr);
  if (!connection_) {
    // A constructor that throws gets no destructor call, so the context is released here.
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
    throw std::runtime_error("no bus at " + address);
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.freedesktop.Notifications'><method name='Notify'>"
      "<arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
      "<arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
      "</method></interface></node>",
      nullptr);
  static const GDBusInterfaceVTable vtable{&NotificationRecorder::call, nullptr, nullptr, {}};
  g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", info->interfaces[0],
                                    &vtable, this, nullptr, nullptr);
  // The registration holds its own reference to the interface description.
  g_dbus_node_info_unref(info);
  // Waits up to 2000 ms for the answer. GDBus reads replies on a thread of its own, so the loop
  // need not run yet.
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.Notifications", 0u),
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  if (reply) g_variant_unref(reply);
  g_main_context_pop_thread_default(context_);
  loop_ = g_main_loop_new(context_, FALSE);
  thread_ = std::thread([this] { g_main_loop_run(loop_); });
}

NotificationRecorder::~NotificationRecorder() {
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  // The thread uses the loop and the context until it ends, so they are released after this.
  thread_.join();
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::vector<std::string> NotificationRecorder::received() {
  std::lock_guard lock(mutex_);
  return received_;
}

void NotificationRecorder::call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
  auto* recorder = static_cast<NotificationRecorder*>(self);
  const gchar* summary = nullptr;
  const gchar* body = nullptr;
  // Arguments count from 0: 3 is the summary, 4 the body. "&s" borrows the text from the
  // parameters, so it is copied into the list before this returns.
  g_variant_get_child(parameters, 3, "&s", &summary);
  g_variant_get_child(parameters, 4, "&s", &body);
  {
    std::lock_guard lock(recorder->mutex_);
    recorder->received_.push_back(std::string(summary) + "|" + body);
  }
  // The sender may be waiting for an id; each notification gets 1.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
}

}  // namespace zunta::testing
