#pragma once
// The main window's size and maximised state, kept by the host in its data directory
// ("main-window.json") so that the next start opens the window as the user left it.
#include <optional>
#include <string>

namespace murlex::host {

struct WindowMemory {
  int width = 0;   // logical pixels, the window's own size (not maximised)
  int height = 0;
  bool maximized = false;
};

inline constexpr const char* kWindowMemoryFile = "main-window.json";

// What the file says, or nothing (no file yet). A file that cannot be read as a size is reported
// in `problem` and otherwise ignored: the window opens at its default size and the next change
// writes a good file over it.
std::optional<WindowMemory> read_window_memory(const std::string& data_dir, std::string* problem = nullptr);
// Replaces the file whole (a new file renamed over it), readable by this user only. False with the
// reason in `problem` when it cannot be written; the previous file then stays as it was.
bool write_window_memory(const std::string& data_dir, const WindowMemory& memory, std::string* problem = nullptr);

// A remembered size that fits in the work area: no larger than it, no smaller than `min_side`
// (unless the area itself is smaller).
WindowMemory fit_to_area(WindowMemory memory, int area_width, int area_height, int min_side = 200);

}  // namespace murlex::host
