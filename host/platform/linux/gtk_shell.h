#pragma once
// The webview window shell on GTK 3 + WebKitGTK 4.1: windows by label, the page scheme, the invoke
// bridge and event delivery. Desktop services reach the toolkit window through gtk_window_for().
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>

#include "core/window_memory.h"
#include "platform/platform.h"

typedef struct _WebKitWebView WebKitWebView;

namespace murlex::platform::gtk {

struct ShellHooks {
  // desktop_invoke from the window labelled `label`, its payload as JSON text in the control
  // framing's form; `done` gets the outcome's value as JSON text and may be called on any thread.
  std::function<void(const std::string& label, const std::string& channel, const std::string& payload,
                     std::function<void(bool ok, std::string value)> done)>
      invoke;
  std::function<void(const std::string& label)> confirm_preferences;
  // A host notification {"host": ...}.
  std::function<void(const json& notification)> notify;
  // The first file dropped on the main window (an existing regular file).
  std::function<void(const std::string& path)> main_file_dropped;
  // Extra initialization script of the main window, when there is one (legacy import).
  std::function<std::optional<std::string>()> main_extra_script;
  // Opens a web URL in the system browser (its own short-lived thread).
  std::function<void(const std::string& url)> open_external;
  // Called once with the web context (a WebKitWebContext*), before any page of it loads.
  std::function<void(void* web_context)> web_context_created;
  std::optional<std::string> data_dir;
};

class GtkShell : public WindowShell {
 public:
  explicit GtkShell(ShellHooks hooks);
  ~GtkShell() override;

  bool has_window(const std::string& label) override;
  Status create_window(const WindowSpec& spec) override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status close(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status restore(const std::string& label) override;
  Status set_zoom(const std::string& label, double factor) override;
  Status set_title(const std::string& label, const std::string& title) override;
  std::variant<Geometry, std::string> geometry(const std::string& label) override;
  Status set_inner_size(const std::string& label, double width, double height) override;
  Status set_position(const std::string& label, double x, double y) override;
  Status set_outer_physical(const std::string& label, int x, int y, int width, int height) override;
  Status set_enabled(const std::string& label, bool enabled) override;
  Status set_always_on_top(const std::string& label, bool on) override;
  Status start_dragging(const std::string& label) override;
  std::optional<Monitor> window_monitor(const std::string& label) override;
  std::variant<std::optional<Monitor>, std::string> primary_monitor() override;
  void emit(const std::optional<std::string>& label, const json& value) override;
  void message_box(const std::string& message, const std::string& detail,
                   const std::optional<std::string>& owner) override;
  void exit(int code) override;
  void relaunch() override;

  // Runs the event loop until exit(); returns the exit code.
  int run();
  // Sets up the web context before any window is asked for. Event-loop thread only.
  void prepare_context() { ensure_context(); }
  // The host's arguments, for relaunch.
  void set_relaunch_argv(std::vector<std::string> argv) { relaunch_argv_ = std::move(argv); }

  struct HostWindow;
  ShellHooks& hooks() { return hooks_; }
  void forget(const std::string& label) { windows_.erase(label); }
  // Counts a window's configure event (its new size or place as the X server applied it).
  void note_configured();
  // The main window's size or maximised state changed: kept, and written to the data directory
  // shortly after the last change (and at once by flush_window_memory).
  void main_window_changed(GtkWindow* win, std::optional<bool> maximized);
  void flush_window_memory();

 private:
  friend GtkWindow* gtk_window_for(const std::string& label);
  HostWindow* find(const std::string& label);
  void ensure_context();
  // A new reference. `opaque_overlay`: an overlay page meant to be see-through, in an opaque window.
  WebKitWebView* make_view(HostWindow* w, bool transparent, bool opaque_overlay);
  // Waits, off the event loop, until the shown window has the asked size and place (see .cpp).
  void settle(const std::string& label, std::optional<std::pair<int, int>> size,
              std::optional<std::pair<int, int>> position);

  ShellHooks hooks_;
  std::map<std::string, HostWindow*> windows_;  // event-loop thread only
  void* web_context_ = nullptr;
  int exit_code_ = 0;
  std::vector<std::string> relaunch_argv_;
  std::mutex configure_mutex_;
  std::condition_variable configured_;
  std::uint64_t configures_ = 0;  // guarded by configure_mutex_
  // The main window as it is to be remembered (event-loop thread only): its own size while not
  // maximised, the size before that (a maximising resize may be seen before the state change
  // that explains it), whether it is maximised, and the pending write.
  host::WindowMemory main_memory_{};
  int earlier_width_ = 0, earlier_height_ = 0;
  bool main_maximized_ = false;
  guint memory_timer_ = 0;
};

// The shell in use (set by the host at start-up).
GtkShell* current_shell();
void set_current_shell(GtkShell* shell);

// The toolkit window of an open webview window, or nullptr. Event-loop thread only.
GtkWindow* gtk_window_for(const std::string& label);

// The script that defines the page-side shell interface `window.__MURLEX_SHELL__`.
const char* shell_interface_script();
// The platform script: window.__MURLEX_PLATFORM__ = "linux" and window.__MURLEX_SYSTEM_LOCALE__,
// the system's interface language ("de", "en", ...).
std::string platform_script();
// The preload bridge text: the command table with its marker replaced by the invoke bridge.
std::string preload_script();

}  // namespace murlex::platform::gtk
