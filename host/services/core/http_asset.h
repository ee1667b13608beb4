#pragma once
// Playable addresses for local audio on this platform. The webview's media player only streams from
// http(s), so "file.url" files are served by a loopback HTTP server under an unguessable first
// path segment: http://127.0.0.1:<port>/<token>/<percent-encoded absolute path>.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace murlex::services {

std::string asset_http_url(uint16_t port, std::string_view token, std::string_view absolute_path);

struct HttpRequestHead {
  std::string method;
  std::string target;
  std::string range;  // the Range header's value, empty when absent
};

// The request line and headers of one HTTP/1.x request (up to the blank line); nullopt when it is
// not one.
std::optional<HttpRequestHead> parse_http_request_head(std::string_view head);

// The file a request target names, when its first segment is the token.
std::optional<std::string> asset_path_from_target(std::string_view target, std::string_view token);

}  // namespace murlex::services
