/*
 * Lists the desktop's top-level windows with each window's pid, title, visibility and minimised
 * state, for the meeting-window rule. Each call opens its own display connection. It takes the
 * window manager's client list, or the root's children when that list is missing, and reads each
 * window's properties through read_property. X errors are ignored during the scan because windows
 * can vanish mid-read.
 */
#include "x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace murlex::audio {

namespace {

// Windows can vanish while we read them; such errors are expected and not fatal.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// Lets unique_ptr close the display on every return path.
struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// Reads a property as raw items; returns false when it is missing or of another type.
bool read_property(Display* dpy, Window w, Atom property, Atom type, int format,
                   std::vector<unsigned char>& bytes, unsigned long& items) {
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long nitems = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, 1 << 16, False, type, &actualType, &actualFormat, &nitems,
                           &after, &data) != Success)
        return false;
    // Frees the returned buffer however the function exits.
    std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
    if (!data || actualType != type || actualFormat != format) return false;
    // Xlib returns format-32 items as longs, so each unit is sizeof(long), not four bytes.
    size_t unit = format == 8 ? 1 : format == 16 ? sizeof(short) : sizeof(long);
    bytes.assign(data, data + nitems * unit);
    items = nitems;
    return true;
}

std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out += char(c);
        } else {
            // A Latin-1 byte above 0x7F becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace

std::vector<TopLevelWindow> list_top_level_windows() {
    std::vector<TopLevelWindow> result;
    std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display) return result;
    Display* dpy = display.get();
    // The previous handler is restored at the end.
    auto previous = XSetErrorHandler(ignore_x_error);

    Window root = DefaultRootWindow(dpy);
    Atom clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    Atom wmPid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom netWmState = XInternAtom(dpy, "_NET_WM_STATE", False);
    Atom hidden = XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False);
    Atom wmState = XInternAtom(dpy, "WM_STATE", False);

    std::vector<Window> windows;
    std::vector<unsigned char> bytes;
    unsigned long items = 0;
    if (read_property(dpy, root, clientList, XA_WINDOW, 32, bytes, items)) {
        const auto* ids = reinterpret_cast<const long*>(bytes.data());
        for (unsigned long i = 0; i < items; ++i) windows.push_back(Window(ids[i]));
    } else {
        // Without a client list, the root's direct children are used instead.
        Window rootReturn, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(dpy, root, &rootReturn, &parent, &children, &count)) {
            windows.assign(children, children + count);
            if (children) XFree(children);
        }
    }

    for (Window w : windows) {
        TopLevelWindow info;
        if (read_property(dpy, w, wmPid, XA_CARDINAL, 32, bytes, items) && items >= 1)
            info.pid = pid_t(reinterpret_cast<const long*>(bytes.data())[0]);
        // The UTF-8 title is preferred. The older Latin-1 name is converted only when that title
        // is absent.
        if (read_property(dpy, w, netWmName, utf8, 8, bytes, items))
            info.title.assign(bytes.begin(), bytes.end());
        else if (read_property(dpy, w, XA_WM_NAME, XA_STRING, 8, bytes, items))
            info.title = latin1_to_utf8(bytes);
        XWindowAttributes attributes;
        // Visible means mapped and viewable. A failed query leaves the struct's default.
        if (XGetWindowAttributes(dpy, w, &attributes)) info.visible = attributes.map_state == IsViewable;
        if (read_property(dpy, w, netWmState, XA_ATOM, 32, bytes, items)) {
            const auto* atoms = reinterpret_cast<const long*>(bytes.data());
            for (unsigned long i = 0; i < items; ++i)
                if (Atom(atoms[i]) == hidden) info.minimised = true;
        }
        // Either the hidden state atom or an iconic WM_STATE marks the window as minimised.
        if (read_property(dpy, w, wmState, wmState, 32, bytes, items) && items >= 1 &&
            reinterpret_cast<const long*>(bytes.data())[0] == IconicState)
            info.minimised = true;
        result.push_back(std::move(info));
    }
    // Syncs first so that errors from the requests above reach the silent handler before it is
    // replaced.
    XSync(dpy, False);
    XSetErrorHandler(previous);
    return result;
}

}  // namespace murlex::audio
