#include "foundation/change_notifier.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

namespace zunta::foundation {

namespace {

GDBusConnection* connectTo(const std::string& address) {
  auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
  GError* error = nullptr;
  GDBusConnection* connection =
      g_dbus_connection_new_for_address_sync(address.c_str(), flags, nullptr, nullptr, &error);
  if (error) g_error_free(error);
  return connection;
}

void closeConnection(GDBusConnection* connection) {
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
}

// Runs its own main loop, so handlers never depend on the caller running one.
class SignalBox : public ChangeNotifier::HandlerBox {
 public:
  SignalBox(GDBusConnection* connection, std::function<void()> handler)
      : connection_(connection), handler_(std::move(handler)), context_(g_main_context_new()) {
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, ChangeNotifier::interfaceName, ChangeNotifier::signalName,
        ChangeNotifier::objectPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &SignalBox::deliver, this, nullptr);
    g_main_context_pop_thread_default(context_);
    // A round trip: the bus has taken the match rule before observe() returns.
    GVariant* reply = g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
        nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    thread_ = std::thread([this] { g_main_loop_run(loop_); });
  }

  ~SignalBox() override {
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    // Quitting from here can race the loop's start, so the quit is scheduled on the loop itself.
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    closeConnection(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

 private:
  static void deliver(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      gpointer self) {
    auto* box = static_cast<SignalBox*>(self);
    if (box->handler_) box->handler_();
  }

  GDBusConnection* connection_;
  std::function<void()> handler_;
  GMainContext* context_;
  GMainLoop* loop_ = nullptr;
  guint subscription_ = 0;
  std::thread thread_;
};

}  // namespace

std::optional<std::string> ChangeNotifier::sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) {
    // Connecting to an autolaunch address would start a bus daemon of our own.
    std::string_view text = address;
    if (text.rfind("autolaunch:", 0) == 0 || text.find(";autolaunch:") != std::string_view::npos)
      return std::nullopt;
    return std::string(address);
  }
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return std::nullopt;
  std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
  std::error_code error;
  if (std::filesystem::status(socket, error).type() != std::filesystem::file_type::socket)
    return std::nullopt;
  gchar* escaped = g_dbus_address_escape_value(socket.c_str());
  std::string result = std::string("unix:path=") + escaped;
  g_free(escaped);
  return result;
}

void ChangeNotifier::post(const std::optional<std::string>& busAddress) noexcept {
  try {
    auto address = busAddress ? busAddress : sessionBusAddress();
    if (!address) return;
    GDBusConnection* connection = connectTo(*address);
    if (!connection) return;
    g_dbus_connection_emit_signal(connection, nullptr, objectPath, interfaceName, signalName, nullptr,
                                  nullptr);
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    closeConnection(connection);
  } catch (...) {
  }
}

std::unique_ptr<ChangeNotifier::HandlerBox> ChangeNotifier::observe(
    std::function<void()> handler, const std::optional<std::string>& busAddress) {
  auto address = busAddress ? busAddress : sessionBusAddress();
  if (!address) return nullptr;
  GDBusConnection* connection = connectTo(*address);
  if (!connection) return nullptr;
  return std::make_unique<SignalBox>(connection, std::move(handler));
}

}  // namespace zunta::foundation
