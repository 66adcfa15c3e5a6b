// zunta-bus: the change signal and desktop notifications over D-Bus, through GIO.
#include <gio/gio.h>

#include <thread>

#include "foundation/module_abi.h"

namespace {

// Opens a private connection that the caller owns and must hand to closeConnection. The message
// bus flag makes GIO register with the bus during the call. A failure gives nullptr, and its error
// is freed unread.
GDBusConnection* connectTo(const char* address) {
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GError* error = nullptr;
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return connection;
}

void closeConnection(GDBusConnection* connection) {
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

// Returns 1 once a connection was made; the outcomes of emitting and flushing are not reported.
int emit(const char* address, const char* path, const char* interfaceName, const char* member) {
  GDBusConnection* connection = connectTo(address);
  if (!connection) return 0;
  g_dbus_connection_emit_signal(connection, nullptr, path, interfaceName, member, nullptr, nullptr);
  // Emitting only queues the message, so it is flushed out before the connection is closed.
  g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  closeConnection(connection);
  return 1;
}

// Blocks until the notification service replies or `timeoutMs` passes, and returns 1 only if a
// reply of the expected type came.
int notify(const char* address, const char* app, const char* title, const char* body, int timeoutMs) {
  GDBusConnection* connection = connectTo(address);
  if (!connection) return 0;
  // In the arguments, 0 replaces no earlier notification, the two nulls stand for an empty action
  // list and an empty hint map, and -1 leaves the expiry to the service. The call takes over the
  // floating variant, so it is not freed here. Without auto-start, a missing service means
  // failure, not a launch.
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", app, 0u, "", title, body, nullptr, nullptr, -1), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, timeoutMs, nullptr, nullptr);
  const bool shown = reply != nullptr;
  if (reply) g_variant_unref(reply);
  closeConnection(connection);
  return shown;
}

// Runs its own main loop, so handlers never depend on the caller running one.
class Observation {
 public:
  Observation(GDBusConnection* connection, const char* path, const char* interfaceName, const char* member,
              void (*handler)(void*), void* context)
      : connection_(connection), handler_(handler), context_(context), loopContext_(g_main_context_new()) {
    loop_ = g_main_loop_new(loopContext_, FALSE);
    // GIO delivers a signal in the context that was the thread default when it was subscribed.
    // Pushing the private context just around the subscription ties deliveries to this loop and
    // leaves the caller's thread as it was.
    g_main_context_push_thread_default(loopContext_);
    subscription_ =
        g_dbus_connection_signal_subscribe(connection_, nullptr, interfaceName, member, path, nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, &Observation::deliver, this, nullptr);
    g_main_context_pop_thread_default(loopContext_);
    // A round trip: the bus has taken the match rule before observe() returns.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // Only the wait matters, not the answer: on an error or after two seconds the observation goes
    // on all the same.
    if (reply) g_variant_unref(reply);
    // Started last, when every member the loop and the handler use is set. Signals that came
    // earlier wait in the context.
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }

  // Must not run on the loop's own thread, that is, from within the handler, because it joins that
  // thread.
  ~Observation() {
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    // Quitting from here can race the loop's start, so the quit is scheduled on the loop itself.
    g_main_context_invoke(
        loopContext_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    // After the join no handler can be running, so the connection, loop and context can be
    // released.
    thread_.join();
    closeConnection(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(loopContext_);
  }

 private:
  // The signal's sender, names and values are dropped; the handler learns only that a matching
  // signal came.
  static void deliver(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      gpointer self) {
    auto* observation = static_cast<Observation*>(self);
    observation->handler_(observation->context_);
  }

  GDBusConnection* connection_;
  void (*handler_)(void*);
  void* context_;
  GMainContext* loopContext_;
  GMainLoop* loop_ = nullptr;
  guint subscription_ = 0;
  std::thread thread_;
};

// The returned observation takes over the connection and is ended by stop(); nullptr means no
// connection was made.
void* observe(const char* address, const char* path, const char* interfaceName, const char* member,
              void (*handler)(void*), void* context) {
  GDBusConnection* connection = connectTo(address);
  if (!connection) return nullptr;
  return new Observation(connection, path, interfaceName, member, handler, context);
}

void stop(void* observation) {
  delete static_cast<Observation*>(observation);
}

}  // namespace

// Because extern "C" stands directly on the declaration, this const object gets external linkage
// and an unmangled name, so it can be looked up by symbol.
extern "C" __attribute__((visibility("default")))
const zunta_bus_table zunta_bus_module = {ZUNTA_MODULE_ABI, emit, notify, observe, stop};
