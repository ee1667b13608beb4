#pragma once
// What the host needs of the system. host/core/ is written against these declarations only;
// host/platform/linux/ implements them with POSIX, X11, GTK 3 and WebKitGTK 4.1.
//
// Threads: the WindowShell may be called from any thread. Implementations carry every window
// operation out on the event-loop thread and wait for its answer, so callers never touch the
// toolkit themselves.
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace murlex::platform {

using json = nlohmann::json;

// nullopt: success; otherwise the failure's message text.
using Status = std::optional<std::string>;

// ---------------------------------------------------------------- instance lock and hand-off
struct LockResult {
  enum Kind { Taken, Held, Failed } kind = Failed;
  int fd = -1;        // Taken: the open, locked file (close-on-exec)
  std::string error;  // Failed: the system's text
};
// Creates the directory with its parents, opens "webkit.lock" in it and tries an exclusive lock
// that fails at once when another process holds it.
LockResult take_instance_lock(const std::string& data_dir);

// Starts listening for hand-offs at the socket file "handoff.sock" in the data directory (the
// host holds the instance lock, so a socket file left there is replaced once nobody listens);
// `on_activate` runs on the listener's own thread for each hand-off from a process of the same
// user, `on_suspend` before a system suspend. A socket that cannot be made is reported on standard
// error and the host runs without hand-offs. Returns once the listener runs (nullopt), or with an
// error text when it could not be started.
// A host on a private display (`private_display`: started for a program without a desktop, on an
// X server of its own that nobody sees) answers a launch from a desktop by giving way: it calls
// `on_yield` (which quits it) instead of `on_activate`, so the launch gets the data directory and
// a window the user can see.
Status start_lifecycle_listener(const std::string& data_dir, std::function<void()> on_activate,
                                std::function<void()> on_suspend, bool private_display = false,
                                std::function<void()> on_yield = nullptr);

// Up to 20 tries, 100 ms apart: hands off to the running host of the data directory. `desktop`:
// this launch has a display the user sees, and a host on a private display gives way to it.
enum class Handoff { Delivered, Yielded, Nobody };
Handoff send_handoff(const std::string& data_dir, bool desktop = false);

// An older build's window found and brought forward (the legacy-window probe).
bool activate_legacy_window();

// ---------------------------------------------------------------- control service process
struct ChildProcess {
  int pid = -1;
  int stdin_fd = -1;   // write end of the child's standard input
  int stdout_fd = -1;  // read end of the child's standard output
};
// Starts the program with piped standard input and output (standard error inherited) in a job
// that ends it, and everything it starts, when the host ends in any way.
std::variant<ChildProcess, std::string> spawn_in_job(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& extra_env);
// Waits for the child; text such as "exit status: 1". After `grace_ms` without an end the child
// is killed; once it has ended, whatever is left of its job is killed too.
std::string wait_child(int pid, int grace_ms);

// ---------------------------------------------------------------- windows
struct WindowSpec {
  std::string label;
  std::string page;  // "index.html", ...
  std::string url;   // page URL relative to the local page origin, query included
  double width = 1200, height = 800;
  bool visible = true, resizable = true;
  bool overlay = false;  // undecorated, no taskbar entry, no shadow, not focused on creation
  bool always_on_top = false, transparent = false;
  std::optional<std::pair<double, double>> position;  // logical
  std::optional<std::pair<double, double>> min_size;  // logical
};

struct Geometry {  // physical pixels and the scale factor
  double scale = 1, x = 0, y = 0, width = 0, height = 0;
};
struct Monitor {
  double scale = 1;
  double x = 0, y = 0, width = 0, height = 0;  // work area, physical pixels
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;
  virtual bool has_window(const std::string& label) = 0;
  virtual Status create_window(const WindowSpec& spec) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status close(const std::string& label) = 0;  // destroys at once, no close request
  virtual Status focus(const std::string& label) = 0;
  virtual Status restore(const std::string& label) = 0;  // un-minimize only
  virtual Status set_zoom(const std::string& label, double factor) = 0;
  virtual Status set_title(const std::string& label, const std::string& title) = 0;
  virtual std::variant<Geometry, std::string> geometry(const std::string& label) = 0;  // outer
  virtual Status set_inner_size(const std::string& label, double width, double height) = 0;  // logical
  virtual Status set_position(const std::string& label, double x, double y) = 0;  // logical, outer
  virtual Status set_outer_physical(const std::string& label, int x, int y, int width, int height) = 0;
  virtual Status set_enabled(const std::string& label, bool enabled) = 0;
  virtual Status set_always_on_top(const std::string& label, bool on) = 0;
  virtual Status start_dragging(const std::string& label) = 0;
  // The monitor the window is on (nullopt: closed or unknown).
  virtual std::optional<Monitor> window_monitor(const std::string& label) = 0;
  // The primary monitor: none (nullopt) or a failure text.
  virtual std::variant<std::optional<Monitor>, std::string> primary_monitor() = 0;
  // Emits "murlex:event" with the value to the window with that label, or to every window.
  virtual void emit(const std::optional<std::string>& label, const json& value) = 0;
  // A plain message box with one button, owned by the window when given; waits for it.
  virtual void message_box(const std::string& message, const std::string& detail,
                           const std::optional<std::string>& owner) = 0;
  // Ends the event loop; the process exits with this code.
  virtual void exit(int code) = 0;
  // Starts the host program again with the same arguments and exits this process.
  virtual void relaunch() = 0;
};

}  // namespace murlex::platform
