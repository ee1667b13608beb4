#pragma once
// State shared by the pieces of DesktopServices (private to this folder).
#include <gtk/gtk.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "accelerator.h"
#include "desktop_services.h"
#include "main_thread.h"

typedef struct _AppIndicator AppIndicator;

namespace murlex::services {

struct ShortcutGrabs;  // shortcuts.cpp

struct DesktopServices::Impl {
  ServiceHooks hooks;

  // Files "file.url" made loadable through the asset scheme; it only grows.
  std::mutex scope_mutex;
  std::set<std::string> asset_scope;

  // Event-loop thread only from here on.
  bool copied_text = false;

  AppIndicator* indicator = nullptr;
  GDBusConnection* session_bus = nullptr;  // kept open for the indicator
  std::string icon_dir;  // private folder holding the tray image written at run time
  std::optional<std::string> tooltip;

  ShortcutGrabs* grabs = nullptr;  // from the first registration on
  ShortcutTable shortcuts;

  void send_event(const std::string& name, const json& fields) {
    if (hooks.send_host_event) hooks.send_host_event(name, fields);
  }
  GtkWindow* owner_window(const std::optional<std::string>& label) {
    if (!label || !hooks.window_for_label) return nullptr;
    return hooks.window_for_label(*label);
  }
  // The loopback server that serves them (started by the first "file.url").
  std::mutex asset_server_mutex;
  GSocketService* asset_service = nullptr;
  uint16_t asset_port = 0;
  std::string asset_token;

  bool asset_allowed(const std::string& path) {
    std::lock_guard<std::mutex> lock(scope_mutex);
    return asset_scope.count(path) != 0;
  }
};

// Starts the loopback asset server once; nullopt when it runs, else the failure's text.
std::optional<std::string> start_asset_server(DesktopServices::Impl& impl);

}  // namespace murlex::services
