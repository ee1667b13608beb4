// The tray icon and its menu (libayatana-appindicator3, StatusNotifierItem over D-Bus).
#include <glib/gstdio.h>
#include <libayatana-appindicator/app-indicator.h>

#include "services_impl.h"
#include "tray_menu.h"

namespace murlex::services {
namespace {

constexpr const char* kIconName = "murlex-tray";

struct ClickTarget {
  DesktopServices::Impl* impl;
  std::string id;
};

GtkWidget* build_menu_item(DesktopServices::Impl& impl, const TrayMenuItem& item);

GtkWidget* build_menu(DesktopServices::Impl& impl, const std::vector<TrayMenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_menu_item(impl, item));
  gtk_widget_show_all(menu);
  return menu;
}

GtkWidget* build_menu_item(DesktopServices::Impl& impl, const TrayMenuItem& item) {
  using Kind = TrayMenuItem::Kind;
  if (item.kind == Kind::separator) return gtk_separator_menu_item_new();
  GtkWidget* widget;
  if (item.kind == Kind::check) {
    widget = gtk_check_menu_item_new_with_label(item.label.c_str());
    // Before the handler is connected: setting the state activates the item.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
  } else {
    widget = gtk_menu_item_new_with_label(item.label.c_str());
  }
  gtk_widget_set_sensitive(widget, item.enabled);
  if (item.kind == Kind::submenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(impl, item.children));
    return widget;
  }
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
        auto* target = static_cast<ClickTarget*>(data);
        target->impl->send_event("tray.click", json{{"id", target->id}});
      }),
      new ClickTarget{&impl, item.id}, [](gpointer data, GClosure*) { delete static_cast<ClickTarget*>(data); },
      GConnectFlags(0));
  return widget;
}

// The built-in image, written as a PNG into a private folder: the indicator hands a file to the
// tray host rather than pixels.
std::optional<std::string> write_icon(DesktopServices::Impl& impl) {
  if (!impl.icon_dir.empty()) return impl.icon_dir;
  GError* error = nullptr;
  gchar* dir = g_dir_make_tmp("murlex-tray-XXXXXX", &error);
  if (!dir) {
    std::string text = error->message;
    g_error_free(error);
    return std::nullopt;
  }
  auto rgba = std::make_shared<std::vector<uint8_t>>(tray_icon_rgba());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba->data(), GDK_COLORSPACE_RGB, TRUE, 8, kTrayIconSize,
                                               kTrayIconSize, kTrayIconSize * 4, nullptr, nullptr);
  std::string file = std::string(dir) + "/" + kIconName + ".png";
  gboolean saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    g_clear_error(&error);
    g_rmdir(dir);
    g_free(dir);
    return std::nullopt;
  }
  impl.icon_dir = dir;
  g_free(dir);
  return impl.icon_dir;
}

}  // namespace

ServiceOutcome DesktopServices::tray_set(const json& args) {
  TraySetRequest request = tray_set_request(args);
  Impl& impl = *impl_;
  return run_on_main<ServiceOutcome>([&impl, request] {
    if (request.remove) {
      if (impl.indicator) {
        app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(impl.indicator);  // unregisters the item from the tray host
        impl.indicator = nullptr;
      }
      return ServiceOutcome::success();
    }
    GtkWidget* menu = build_menu(impl, request.items);
    if (!impl.indicator) {
      auto dir = write_icon(impl);
      if (!dir) {
        gtk_widget_destroy(menu);
        return ServiceOutcome::failure("Cannot write the tray icon");
      }
      // The indicator connects to the session bus asynchronously and can act on a connection
      // it does not have yet; with the shared connection already open its set-up cannot race.
      if (!impl.session_bus) impl.session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      impl.indicator = app_indicator_new_with_path("murlex", kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                   dir->c_str());
      if (!impl.indicator) {
        gtk_widget_destroy(menu);
        return ServiceOutcome::failure("Cannot create the tray icon");
      }
      app_indicator_set_status(impl.indicator, APP_INDICATOR_STATUS_ACTIVE);
    }
    app_indicator_set_menu(impl.indicator, GTK_MENU(menu));
    if (request.title) app_indicator_set_title(impl.indicator, request.title->c_str());
    // StatusNotifierItem's tooltip is not exposed by the indicator library: the text is kept so a
    // later call leaves it unchanged, but no tray host shows it.
    if (request.tooltip) impl.tooltip = request.tooltip;
    return ServiceOutcome::success();
  });
}

}  // namespace murlex::services
