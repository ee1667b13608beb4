// The legacy-window probe over X11 top-level windows: WM_CLASS, _NET_WM_PID, /proc/<pid>/exe.
#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "lifecycle.h"
#include "platform/platform.h"

// Xlib last: its macros (Status, None, ...) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace murlex::platform {

namespace {

// Reads a single 32-bit CARDINAL; any other shape or a missing property gives -1.
long window_pid(Display* d, Window w, Atom pid_atom) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                         &data) == Success && data && count == 1 && format == 32)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// Returning 0 swallows X errors, such as a window closed between listing and query, which the
// default handler would treat as fatal.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// Returns true once the first window that passes every check has been raised and asked to become
// active; later windows are not examined.
bool activate_legacy_window() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return false;
  Display* d = XOpenDisplay(name);
  if (!d) return false;
  auto old_handler = XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  // The window manager's list of client windows; without one, the root's children are the clients.
  std::vector<Window> clients;
  {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    // Up to 65536 window IDs are read from the window manager's list.
    if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_CLIENT_LIST", False), 0, 65536, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success && data && format == 32) {
      auto* w = reinterpret_cast<unsigned long*>(data);
      clients.assign(w, w + count);
    }
    if (data) XFree(data);
    if (clients.empty()) {
      Window r, parent, *children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(d, root, &r, &parent, &children, &n)) clients.assign(children, children + n);
      if (children) XFree(children);
    }
  }
  bool found = false;
  for (Window w : clients) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) continue;
    std::string cls = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (cls != "Chrome_WidgetWin_1") continue;
    long pid = window_pid(d, w, pid_atom);
    // Windows without a PID, and this process's own windows, are skipped.
    if (pid <= 0 || pid == ::getpid()) continue;
    char exe[PATH_MAX];
    // readlink does not terminate the buffer, so the length is passed explicitly when the path is
    // built.
    ssize_t len = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (len <= 0) continue;
    // The final decision rests on host::legacy_window_matches with the class and the executable
    // path.
    if (!host::legacy_window_matches(cls, std::string(exe, static_cast<std::size_t>(len)))) continue;
    XMapRaised(d, w);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    // Sent to the root as an EWMH activation request; the value 1 marks the source as a normal
    // application.
    ev.xclient.data.l[0] = 1;
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    found = true;
    break;
  }
  // Flushes the requests and collects any errors while the ignoring handler is still installed.
  XSync(d, False);
  XSetErrorHandler(old_handler);
  XCloseDisplay(d);
  return found;
}

}  // namespace murlex::platform
