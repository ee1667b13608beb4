#pragma once
// The desktop services of the host on Linux: dialogs and clipboard (GTK), opening links, files and
// folders (GIO default handlers, the FileManager1 D-Bus interface), the tray icon
// (libayatana-appindicator3), global shortcuts (X key grabs), print to PDF (WebKitGTK), the
// "murlex-note" scheme, and a loopback HTTP server for the audio files "file.url" hands out.
//
// Threads: the native methods are called on the native worker and wait for the event loop, which
// must be running on another thread (the GTK main thread). register_schemes() and before_exit()
// run on the event-loop thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "note_image.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebContext WebKitWebContext;

namespace murlex::services {

using json = nlohmann::json;

// A JSON value (true when a method has nothing else to say) or an error text.
struct ServiceOutcome {
  bool ok = true;
  json value = true;
  std::string error;
  static ServiceOutcome success(json v = true) { return {true, std::move(v), {}}; }
  static ServiceOutcome failure(std::string text) { return {false, nullptr, std::move(text)}; }
};

struct ServiceHooks {
  // A host notification {"host": name, ...fields} to the control service; never answered.
  std::function<void(const std::string& name, const json& fields)> send_host_event;
  // A control request with label "host" that waits for the reply: its result, or nullopt for an
  // error reply or a service that is gone. Called on worker threads, never the event loop's.
  ControlRequestFn request_control;
  // The top-level GTK window of an open webview window, on the event-loop thread; nullptr if none.
  std::function<GtkWindow*(const std::string& label)> window_for_label;
};

class DesktopServices {
 public:
  explicit DesktopServices(ServiceHooks hooks);
  ~DesktopServices();
  DesktopServices(const DesktopServices&) = delete;
  DesktopServices& operator=(const DesktopServices&) = delete;

  // Dialogs and clipboard; `owner` is the label of an open window that owns them, or none.
  ServiceOutcome dialog_open(const json& args, const std::optional<std::string>& owner);
  ServiceOutcome dialog_save(const json& args, const std::optional<std::string>& owner);
  ServiceOutcome dialog_message(const json& args, const std::optional<std::string>& owner);
  ServiceOutcome copy_text(const json& args, const std::optional<std::string>& owner);

  // Shell operations and playable file addresses.
  ServiceOutcome open_external(const json& args);
  ServiceOutcome open_path(const json& args);
  ServiceOutcome show_item(const json& args);
  ServiceOutcome file_url(const json& args);

  // Tray icon and global shortcuts.
  ServiceOutcome tray_set(const json& args);
  ServiceOutcome shortcut_register(const json& args);
  ServiceOutcome shortcut_unregister(const json& args);

  // Print a local document to PDF in a hidden, offline view; the PDF's bytes in base64.
  ServiceOutcome print_pdf(const json& args);

  // Registers "murlex-note" (secure, CORS-enabled) on the context, before any page of it loads.
  void register_schemes(WebKitWebContext* context);

  // On exit, on the event-loop thread: hands the copied text to the clipboard manager so it stays
  // available, and removes the tray icon's files.
  void before_exit();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Opens a web link from a page in the default browser on a short-lived thread; failures are
// dropped.
void open_external_in_background(std::string url);

}  // namespace murlex::services
