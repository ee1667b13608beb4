#pragma once
// Data directory, instance class name and the Lifecycle state.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace murlex::host {

using GetEnv = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> process_env(const char* name);

// MURLEX_DATA_DIR unchanged when set; else $XDG_DATA_HOME/Murlex, else $HOME/.local/share/Murlex;
// none of them: no data directory. Creates nothing.
std::optional<std::string> data_directory(const GetEnv& env = process_env);

std::string sha256_hex(std::string_view bytes);

// "MurlexNative-" + SHA-256 hex of the data directory text (empty input when there is none).
std::string instance_class_name(const std::optional<std::string>& data_dir);

inline constexpr const char* kNoDataDirectory = "No application support directory";
inline constexpr const char* kLockFailurePrefix = "Murlex cannot acquire its instance lock: ";

struct Lifecycle {
  std::mutex lock_mutex;
  int lock_fd = -1;                  // the held instance lock; -1 once released
  std::atomic<bool> quitting{false}; // only ever goes from false to true
};

Lifecycle& lifecycle();

}  // namespace murlex::host

namespace murlex::host {
// The older build's windows: WM_CLASS class "Chrome_WidgetWin_1" and a program whose file name is
// "Murlex" in any letter case.
bool legacy_window_matches(std::string_view window_class, std::string_view exe_path);
}  // namespace murlex::host
