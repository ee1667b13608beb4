#pragma once
// Which page each window shows, "window.create" arguments, and the navigation policy.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json_line.h"
#include "platform/platform.h"

namespace murlex::host {

// The local page origin: the embedded front end is served by this scheme under this host.
inline constexpr const char* kAppScheme = "murlex-app";
inline constexpr const char* kAppHost = "localhost";
inline constexpr const char* kAppOrigin = "murlex-app://localhost/";

// "index.html" for "main", "<label>.html" for the three overlays; nullopt for anything else.
std::optional<std::string> page_for_label(const std::string& label);

// "window.create": the window description or the error text ("Unknown window", "Unknown page").
std::variant<platform::WindowSpec, std::string> window_spec_from_args(const std::string& label,
                                                                      const json& args);

struct UrlView {
  std::string scheme;  // lower case
  bool has_authority = false;
  std::string userinfo, host, port;  // host lower case; port empty when not written
  bool has_port = false;
  std::string path, query, fragment;
};
std::optional<UrlView> parse_url(std::string_view url);

// True when the window showing `page` may navigate its top-level frame to `url`.
bool navigation_allowed(const std::string& page, std::string_view url);

// True when a blocked navigation or a new-window request of `page` should open `url` in the
// system browser: only the main page, only http and https, only on a user gesture.
bool opens_externally(const std::string& page, std::string_view url, bool user_gesture);

}  // namespace murlex::host
