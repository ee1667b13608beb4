/* Test helper: owns org.freedesktop.login1 on the bus it is given (a private "system" bus) and
 * emits PrepareForSleep(true) then PrepareForSleep(false), a suspend and its resume. */
#include <gio/gio.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  GError* err = NULL;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      argv[1], G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION,
      NULL, NULL, &err);
  if (!bus) { g_printerr("fake_logind: %s\n", err->message); return 1; }
  GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "RequestName",
                                            g_variant_new("(su)", "org.freedesktop.login1", 4u), NULL,
                                            G_DBUS_CALL_FLAGS_NONE, -1, NULL, &err);
  if (!r) { g_printerr("fake_logind: %s\n", err->message); return 1; }
  g_variant_unref(r);
  g_usleep(300000);  /* let the host's match on the new owner settle */
  for (int i = 0; i < 2; ++i) {
    g_dbus_connection_emit_signal(bus, NULL, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                  "PrepareForSleep", g_variant_new("(b)", i == 0), NULL);
    g_dbus_connection_flush_sync(bus, NULL, NULL);
    g_usleep(200000);
  }
  g_print("done\n");
  return 0;
}
