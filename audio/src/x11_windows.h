#pragma once
// Top-level windows of the X11 desktop, for the browser rule of the meeting scan.
#include <string>
#include <sys/types.h>
#include <vector>

namespace murlex::audio {

struct TopLevelWindow {
    pid_t pid = 0;          // _NET_WM_PID, 0 when not set
    std::string title;      // _NET_WM_NAME (UTF-8), else WM_NAME
    bool visible = false;   // mapped and viewable
    bool minimised = false; // _NET_WM_STATE_HIDDEN or an iconic WM_STATE
};

// Client windows in the window manager's list order (_NET_CLIENT_LIST), or the root's children
// without a window manager. Empty without a display.
std::vector<TopLevelWindow> list_top_level_windows();

}  // namespace murlex::audio
