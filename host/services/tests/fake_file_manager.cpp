// A stand-in file manager for the shell test: owns org.freedesktop.FileManager1 on the session bus
// and prints each ShowItems call as a JSON line.
#include <gio/gio.h>

#include <iostream>

#include <nlohmann/json.hpp>

namespace {

// Both methods take a string array and a string, so the single handler below can unpack either
// call the same way.
const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
    <method name="ShowFolders"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)XML";

// Prints the method name with its URI list as one JSON line per call, so a test can read the calls
// in order; the startup string is unpacked but not printed.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
               GDBusMethodInvocation* invocation, gpointer) {
  gchar** uris = nullptr;
  const gchar* startup = nullptr;
  g_variant_get(parameters, "(^as&s)", &uris, &startup);
  nlohmann::json list = nlohmann::json::array();
  for (gchar** u = uris; u && *u; ++u) list.push_back(*u);
  g_strfreev(uris);
  std::cout << nlohmann::json{{method, list}}.dump() << std::endl;
  // Replies only after printing, so the caller's call returns once its line has been written.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::cerr << "fake_file_manager: no session bus: " << error->message << "\n";
    return 2;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0], &vtable, nullptr,
                                    nullptr, nullptr);
  // The owned line tells the test that calls will now reach this process; failing to get or
  // keeping the name exits with status 2.
  g_bus_own_name_on_connection(
      bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { std::cout << R"({"owned":true})" << std::endl; },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::cerr << "fake_file_manager: name taken\n";
        exit(2);
      },
      nullptr, nullptr);
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  return 0;
}
