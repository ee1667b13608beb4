// Test fixture: one X11 top-level window with a given title, owned by this process (its
// _NET_WM_PID), shown, hidden (_NET_WM_STATE_HIDDEN) or never mapped. Prints "ready" once the
// window is in place and lives until its standard input closes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: title_window <title> [--hidden|--unmapped]\n");
        return 2;
    }
    const char* mode = argc > 2 ? argv[2] : "";
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "title_window: no display\n");
        return 1;
    }
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 200, 100, 0, 0, 0);
    XSelectInput(dpy, w, StructureNotifyMask);
    long pid = getpid();
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(argv[1]), int(std::strlen(argv[1])));
    if (std::strcmp(mode, "--hidden") == 0) {
        long hidden = long(XInternAtom(dpy, "_NET_WM_STATE_HIDDEN", False));
        XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&hidden), 1);
    }
    if (std::strcmp(mode, "--unmapped") != 0) {
        XMapWindow(dpy, w);
        XEvent event;
        do XNextEvent(dpy, &event);
        while (event.type != MapNotify);
    }
    XSync(dpy, False);
    std::printf("ready\n");
    std::fflush(stdout);
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    XCloseDisplay(dpy);
    return 0;
}
