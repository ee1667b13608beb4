// Opening links, files and folders with the system's default programs (GIO, never a shell), showing
// a file in its folder, and the playable address of a local file.
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "services_impl.h"
#include "http_asset.h"
#include "shell_rules.h"

namespace murlex::services {
namespace {

// Serves both as the fallback when GIO gives no error object and as the single text open_uri
// reports for any failed launch.
constexpr const char* kOpenFailed = "Windows could not open this item";
constexpr const char* kInvalidTarget = "Invalid path or URL";

// Gives nullopt when args is not an object, the member is absent, or the member is not a string.
// For example, {"path": 5} yields nullopt, and callers answer "Missing argument".
std::optional<std::string> string_member(const json& args, const char* name) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The default handler for the URI, started without a shell; nullopt on success.
std::optional<std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  std::string text = error ? error->message : kOpenFailed;
  g_clear_error(&error);
  return text;
}

// Drops GIO's detailed message and reports the fixed kOpenFailed text for any failure.
std::optional<std::string> open_uri(const std::string& uri) {
  if (launch_default(uri)) return kOpenFailed;
  return std::nullopt;
}

// Gives nullopt when GLib cannot make a file URI, for example for a relative path, which
// g_filename_to_uri rejects.
std::optional<std::string> path_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return std::nullopt;
  std::string out = uri;
  g_free(uri);
  return out;
}

// Asks the file manager to show the item selected in its folder; the folder itself when no file
// manager answers on the session bus.
std::optional<std::string> show_in_folder(const std::string& path) {
  struct stat st {};
  // lstat checks the entry itself, so a symlink whose target is gone can still be shown.
  if (::lstat(path.c_str(), &st) != 0) return std::string(g_strerror(errno));
  auto uri = path_uri(path);
  if (!uri) return std::string(kInvalidTarget);

  GError* error = nullptr;
  // Sends ShowItems with the URI list and an empty startup id, waiting at most 5000 ms. The bus
  // reference is released whether or not a reply arrives.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus) {
    const gchar* uris[] = {uri->c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    g_object_unref(bus);
    if (reply) {
      g_variant_unref(reply);
      return std::nullopt;
    }
  }
  // Clears the error from either the bus connection or the call before falling back.
  g_clear_error(&error);

  gchar* parent = g_path_get_dirname(path.c_str());
  auto parent_uri = path_uri(parent);
  g_free(parent);
  if (!parent_uri) return std::string(kInvalidTarget);
  return launch_default(*parent_uri);
}

}  // namespace

ServiceOutcome DesktopServices::open_external(const json& args) {
  auto url = string_member(args, "url");
  if (!url) return ServiceOutcome::failure("Missing argument");
  // external_url_to_open decides whether the URL may be opened and what text to launch. The nul
  // check then applies to that resulting text.
  TextOutcome checked = external_url_to_open(*url);
  if (!checked.ok) return ServiceOutcome::failure(checked.text);
  if (contains_nul(checked.text)) return ServiceOutcome::failure(kInvalidTarget);
  if (auto e = open_uri(checked.text)) return ServiceOutcome::failure(*e);
  return ServiceOutcome::success();
}

ServiceOutcome DesktopServices::open_path(const json& args) {
  auto path = string_member(args, "path");
  if (!path) return ServiceOutcome::failure("Missing argument");
  // The path need not exist: a missing file is left to the default handler, which then fails as a
  // launch error.
  if (!is_absolute_path(*path)) return ServiceOutcome::failure("Expected absolute path");
  if (contains_nul(*path)) return ServiceOutcome::failure(kInvalidTarget);
  auto uri = path_uri(*path);
  if (!uri) return ServiceOutcome::failure(kInvalidTarget);
  if (auto e = open_uri(*uri)) return ServiceOutcome::failure(*e);
  return ServiceOutcome::success();
}

ServiceOutcome DesktopServices::show_item(const json& args) {
  auto path = string_member(args, "path");
  if (!path) return ServiceOutcome::failure("Missing argument");
  if (!is_absolute_path(*path)) return ServiceOutcome::failure("Expected absolute path");
  if (contains_nul(*path)) return ServiceOutcome::failure(kInvalidTarget);
  if (auto e = show_in_folder(*path)) return ServiceOutcome::failure(*e);
  return ServiceOutcome::success();
}

ServiceOutcome DesktopServices::file_url(const json& args) {
  auto path = string_member(args, "path");
  if (!path) return ServiceOutcome::failure("Missing argument");
  if (contains_nul(*path)) return ServiceOutcome::failure("Invalid path");
  std::string cwd;
  // A relative path is resolved against the current folder; the folder buffer from getcwd is freed
  // with free because getcwd allocates it.
  if (!is_absolute_path(*path)) {
    char* dir = ::getcwd(nullptr, 0);
    if (!dir) return ServiceOutcome::failure(g_strerror(errno));
    cwd = dir;
    free(dir);
  }
  const std::string absolute = make_absolute(*path, cwd);
  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ServiceOutcome::failure("Expected audio file");
  {
    std::lock_guard<std::mutex> lock(impl_->scope_mutex);
    impl_->asset_scope.insert(absolute);
  }
  if (!is_valid_utf8(absolute)) return ServiceOutcome::failure("Invalid path");
  // Starts the server only the first time; nullopt means it is running, and its port and token go
  // into the returned URL.
  if (auto error = start_asset_server(*impl_)) return ServiceOutcome::failure(*error);
  return ServiceOutcome::success(asset_http_url(impl_->asset_port, impl_->asset_token, absolute));
}

// Runs the launch on a detached thread so the caller never waits, and any failure is discarded.
void open_external_in_background(std::string url) {
  std::thread([url = std::move(url)] {
    if (contains_nul(url)) return;
    open_uri(url);
  }).detach();
}

}  // namespace murlex::services
