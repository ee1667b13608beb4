// A stand-in tray host for the tray test: owns org.kde.StatusNotifierWatcher on the session bus,
// and for each item that registers prints its id, title and menu layout (read back over the
// dbusmenu interface) as JSON lines; with --click LABEL it then clicks the menu item with that
// label, as a tray host does when the user picks it.
#include <gio/gio.h>

#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Only item registration does real work; the read-only properties are answered by on_get_property
// and host registration is simply acknowledged.
const char* kIntrospection = R"XML(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)XML";

// Set from the command line; when present, inspect_item waits for a menu item with this label and
// then clicks it.
std::optional<std::string> click_label;
// The one session connection, shared by registration handling and the synchronous property and
// menu calls.
GDBusConnection* bus = nullptr;

void print(const json& j) { std::cout << j.dump() << std::endl; }

// Reads one property through org.freedesktop.DBus.Properties.Get with a 3-second timeout and
// unwraps the variant; returns a reference the caller must unref, or null on any failure.
GVariant* get_property(const std::string& service, const std::string& path, const char* iface, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(bus, service.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                                                g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"),
                                                G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// (ia{sv}av) -> {"id", "label", "type", "enabled", "toggle-state", "children"}
json layout_node(GVariant* node) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The @ formats take new references to the property dictionary and the child array, both
  // released at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  json j{{"id", id}};
  GVariantIter iter;
  const gchar* key;
  GVariant* value;
  g_variant_iter_init(&iter, props);
  // Only string, boolean and int32 values are copied (such as label, enabled and toggle-state);
  // others are dropped, and children are walked recursively so the JSON mirrors the whole tree.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) j[key] = g_variant_get_string(value, nullptr);
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) j[key] = static_cast<bool>(g_variant_get_boolean(value));
    else if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32)) j[key] = g_variant_get_int32(value);
    g_variant_unref(value);
  }
  j["children"] = json::array();
  GVariantIter child_iter;
  GVariant* child;
  g_variant_iter_init(&child_iter, children);
  while (g_variant_iter_next(&child_iter, "v", &child)) {
    j["children"].push_back(layout_node(child));
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return j;
}

// Depth-first search for the first node whose label matches exactly, returning its menu id; a node
// without a label compares as an empty string.
std::optional<int> find_label(const json& node, const std::string& label) {
  if (node.value("label", "") == label) return node["id"].get<int>();
  for (const auto& c : node["children"])
    if (auto id = find_label(c, label)) return id;
  return std::nullopt;
}

// One registered item awaiting inspection, with the attempt count for inspect_item; it is
// heap-allocated for the timeout and deleted when inspection ends.
struct Item {
  std::string service, path;
  int tries = 0;
};

// Timeout callback run every 200 ms: reads Menu, Title and Id, then the full layout from the menu
// object, with parent 0, depth -1 for all levels and no property filter.
gboolean inspect_item(gpointer data) {
  auto* item = static_cast<Item*>(data);
  GVariant* menu = get_property(item->service, item->path, "org.kde.StatusNotifierItem", "Menu");
  GVariant* title = get_property(item->service, item->path, "org.kde.StatusNotifierItem", "Title");
  GVariant* id = get_property(item->service, item->path, "org.kde.StatusNotifierItem", "Id");
  json layout;
  std::string menu_path;
  if (menu) {
    menu_path = g_variant_get_string(menu, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, item->service.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
        g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr,
        nullptr);
    if (reply) {
      guint32 revision = 0;
      GVariant* root = nullptr;
      g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
      layout = layout_node(root);
      g_variant_unref(root);
      g_variant_unref(reply);
    }
  }
  // The menu may not be exported yet or may lack the wanted label; until both are there it
  // retries, for up to 50 attempts (about 10 seconds at 200 ms), before printing whatever was
  // found.
  const bool ready = !layout.is_null() && (!click_label || find_label(layout, *click_label));
  if (!ready && ++item->tries < 50) {
    if (menu) g_variant_unref(menu);
    if (title) g_variant_unref(title);
    if (id) g_variant_unref(id);
    return G_SOURCE_CONTINUE;
  }
  // The registered line is printed even after the attempts run out, with empty strings for a
  // missing id or title and a null layout if the menu never answered.
  print(json{{"registered", {{"id", id ? g_variant_get_string(id, nullptr) : ""},
                             {"title", title ? g_variant_get_string(title, nullptr) : ""}}},
             {"layout", layout}});
  if (click_label && !layout.is_null()) {
    if (auto target = find_label(layout, *click_label)) {
      // Sends the dbusmenu Event a tray host sends on a click: the item id, "clicked", an int32 0
      // payload and timestamp 0.
      g_dbus_connection_call_sync(bus, item->service.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", *target, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
      print(json{{"clicked", *target}});
    }
  }
  if (menu) g_variant_unref(menu);
  if (title) g_variant_unref(title);
  if (id) g_variant_unref(id);
  delete item;
  return G_SOURCE_REMOVE;
}

void on_method(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    auto* item = new Item;
    // An item may register by bus name or by object path; a path means the item lives on the
    // sender's connection, and a name means the usual /StatusNotifierItem path.
    item->service = service[0] == '/' ? sender : service;
    item->path = service[0] == '/' ? service : "/StatusNotifierItem";
    // Answers before inspecting so the registering process is not held up; its menu is read only
    // once the 200 ms timeout fires.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
    g_timeout_add(200, inspect_item, item);
    return;
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                          gpointer) {
  // Reports a host as present so that items checking this property go on to register; any other
  // property name, including the item list, reads as an empty string array.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // Only the exact form --click LABEL enables clicking; any other arguments are ignored.
  if (argc == 3 && std::string(argv[1]) == "--click") click_label = argv[2];
  GError* error = nullptr;
  bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::cerr << "fake_tray_watcher: no session bus: " << error->message << "\n";
    return 2;
  }
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  static const GDBusInterfaceVTable vtable = {on_method, on_get_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable, nullptr, nullptr,
                                    nullptr);
  // The watching line tells the test that items can now register; failing to get or keeping the
  // name exits with status 2.
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { print(json{{"watching", true}}); },
      [](GDBusConnection*, const gchar*, gpointer) {
        std::cerr << "fake_tray_watcher: name taken\n";
        exit(2);
      },
      nullptr, nullptr);
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop);
  return 0;
}
