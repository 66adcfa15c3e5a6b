/* zunta-bus: the change signal and desktop notifications over D-Bus, through GIO. Plain C, so that
   loading it brings in GLib and GIO and nothing more. */
#include <gio/gio.h>

#include "foundation/module_abi.h"

static GDBusConnection* connect_to(const char* address) {
  GDBusConnectionFlags flags =
      G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION;
  GError* error = NULL;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(address, flags, NULL, NULL, &error);
  if (error) g_error_free(error);
  return connection;
}

static void close_connection(GDBusConnection* connection) {
  g_dbus_connection_close_sync(connection, NULL, NULL);
  g_object_unref(connection);
}

static int emit(const char* address, const char* path, const char* interface_name, const char* member) {
  GDBusConnection* connection = connect_to(address);
  if (!connection) return 0;
  g_dbus_connection_emit_signal(connection, NULL, path, interface_name, member, NULL, NULL);
  g_dbus_connection_flush_sync(connection, NULL, NULL);
  close_connection(connection);
  return 1;
}

static int notify(const char* address, const char* app, const char* title, const char* body, int timeout_ms) {
  GDBusConnection* connection = connect_to(address);
  if (!connection) return 0;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
      "org.freedesktop.Notifications", "Notify",
      g_variant_new("(susssasa{sv}i)", app, 0u, "", title, body, NULL, NULL, -1), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout_ms, NULL, NULL);
  int shown = reply != NULL;
  if (reply) g_variant_unref(reply);
  close_connection(connection);
  return shown;
}

/* An observation runs its own main loop on a thread of its own, so handlers never depend on the
   caller running one. */
typedef struct observation {
  GDBusConnection* connection;
  void (*handler)(void*);
  void* context;
  GMainContext* loop_context;
  GMainLoop* loop;
  guint subscription;
  GThread* thread;
} observation;

static void deliver(GDBusConnection* c, const gchar* s, const gchar* p, const gchar* i, const gchar* m,
                    GVariant* v, gpointer self) {
  observation* o = self;
  o->handler(o->context);
}

static gpointer run_loop(gpointer self) {
  g_main_loop_run(((observation*)self)->loop);
  return NULL;
}

static gboolean quit_loop(gpointer loop) {
  g_main_loop_quit(loop);
  return G_SOURCE_REMOVE;
}

static void* observe(const char* address, const char* path, const char* interface_name, const char* member,
                     void (*handler)(void*), void* context) {
  GDBusConnection* connection = connect_to(address);
  if (!connection) return NULL;
  observation* o = g_new0(observation, 1);
  o->connection = connection;
  o->handler = handler;
  o->context = context;
  o->loop_context = g_main_context_new();
  o->loop = g_main_loop_new(o->loop_context, FALSE);
  g_main_context_push_thread_default(o->loop_context);
  o->subscription = g_dbus_connection_signal_subscribe(connection, NULL, interface_name, member, path, NULL,
                                                       G_DBUS_SIGNAL_FLAGS_NONE, deliver, o, NULL);
  g_main_context_pop_thread_default(o->loop_context);
  /* A round trip: the bus has taken the match rule before observe() returns. */
  GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "GetId", NULL, NULL,
                                                G_DBUS_CALL_FLAGS_NONE, 2000, NULL, NULL);
  if (reply) g_variant_unref(reply);
  o->thread = g_thread_new("zunta-observe", run_loop, o);
  return o;
}

static void stop(void* self) {
  observation* o = self;
  g_dbus_connection_signal_unsubscribe(o->connection, o->subscription);
  /* Quitting from here can race the loop's start, so the quit is scheduled on the loop itself. */
  g_main_context_invoke(o->loop_context, quit_loop, o->loop);
  g_thread_join(o->thread);
  close_connection(o->connection);
  g_main_loop_unref(o->loop);
  g_main_context_unref(o->loop_context);
  g_free(o);
}

__attribute__((visibility("default")))
const zunta_bus_table zunta_bus_module = {ZUNTA_MODULE_ABI, emit, notify, observe, stop};
