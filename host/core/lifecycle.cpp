/*
 * Works out where the host keeps its data from the environment, names the instance by a SHA-256
 * digest of that directory, holds the process-wide Lifecycle state and recognises the older
 * build's windows. data_directory reads through a GetEnv function, and process_env is only the
 * default source. instance_class_name hashes an empty string when there is no directory, so every
 * directory-less instance gets the same name.
 */
#include "lifecycle.h"

#include <glib.h>

#include <cstdlib>

namespace murlex::host {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> data_directory(const GetEnv& env) {
  // MURLEX_DATA_DIR is taken even when set to an empty string, while an empty XDG_DATA_HOME or
  // HOME is skipped. Example: XDG_DATA_HOME="/x" gives "/x/Murlex".
  if (auto dir = env("MURLEX_DATA_DIR")) return dir;
  if (auto xdg = env("XDG_DATA_HOME"); xdg && !xdg->empty()) return *xdg + "/Murlex";
  if (auto home = env("HOME"); home && !home->empty()) return *home + "/.local/share/Murlex";
  return std::nullopt;
}

// GLib's digest: the host maps GLib anyway, where a TLS library would be loaded for this alone.
std::string sha256_hex(std::string_view bytes) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                           bytes.size());
  // The digest text is copied into the std::string before g_free releases GLib's allocation.
  std::string out(hex);
  g_free(hex);
  return out;
}

std::string instance_class_name(const std::optional<std::string>& data_dir) {
  return "MurlexNative-" + sha256_hex(data_dir ? *data_dir : std::string());
}

Lifecycle& lifecycle() {
  // Function-local static: built on the first call, with initialisation that C++ makes
  // thread-safe.
  static Lifecycle state;
  return state;
}

}  // namespace murlex::host

namespace murlex::host {
bool legacy_window_matches(std::string_view window_class, std::string_view exe_path) {
  if (window_class != "Chrome_WidgetWin_1") return false;
  auto slash = exe_path.rfind('/');
  // Only the part after the last slash counts, so "/opt/MurLex" gives "MurLex", which matches. A
  // path without a slash is the name as a whole.
  std::string_view name = slash == std::string_view::npos ? exe_path : exe_path.substr(slash + 1);
  constexpr std::string_view want = "murlex";
  if (name.size() != want.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    // ASCII-only case folding: other bytes must equal "murlex" exactly.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}
}  // namespace murlex::host
