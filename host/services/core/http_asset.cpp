/*
 * Builds loopback URLs for local files and reads the HTTP requests that come back for them.
 * asset_http_url percent-encodes the absolute path after the token segment. asset_path_from_target
 * reverses that: it checks the token segment, cuts off the query and fragment, decodes the rest,
 * and accepts only an absolute path without NUL. parse_http_request_head takes the method, target
 * and Range value from a raw request head.
 */
#include "http_asset.h"

#include "shell_rules.h"
#include "url_text.h"

namespace murlex::services {

std::string asset_http_url(uint16_t port, std::string_view token, std::string_view absolute_path) {
  return "http://127.0.0.1:" + std::to_string(port) + "/" + std::string(token) + "/" +
         percent_encode_all(absolute_path);
}

std::optional<HttpRequestHead> parse_http_request_head(std::string_view head) {
  size_t eol = head.find("\r\n");
  if (eol == std::string_view::npos) return std::nullopt;
  std::string_view line = head.substr(0, eol);
  size_t sp1 = line.find(' ');
  // The request line needs two spaces with "HTTP/" after the second; "GET /t/%2Fa.wav HTTP/1.1"
  // gives method "GET" and target "/t/%2Fa.wav".
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.substr(sp2 + 1).substr(0, 5) != "HTTP/") return std::nullopt;
  HttpRequestHead r;
  r.method = std::string(line.substr(0, sp1));
  r.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  if (r.method.empty() || r.target.empty()) return std::nullopt;
  size_t pos = eol + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    // A last header without CRLF runs to the end of the text, and the first empty line ends the
    // headers.
    if (end == std::string_view::npos) end = head.size();
    std::string_view h = head.substr(pos, end - pos);
    pos = end + 2;
    if (h.empty()) break;
    size_t colon = h.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    // Header names match in any case, a repeated Range keeps the last value, and any line without
    // a colon rejects the whole head.
    if (ascii_lower(h.substr(0, colon)) == "range") {
      std::string_view v = h.substr(colon + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      // Only leading spaces and tabs are removed from the value.
      r.range = std::string(v);
    }
  }
  return r;
}

std::optional<std::string> asset_path_from_target(std::string_view target, std::string_view token) {
  // Example with token "abc": "/abc//x.wav" passes, while "/abcd/x" fails because the character
  // after the token must be "/".
  if (token.empty() || target.size() < token.size() + 2 || target[0] != '/' ||
      target.substr(1, token.size()) != token || target[token.size() + 1] != '/')
    return std::nullopt;
  std::string_view rest = target.substr(token.size() + 2);
  size_t q = rest.find_first_of("?#");
  if (q != std::string_view::npos) rest = rest.substr(0, q);
  std::string path = percent_decode(rest);
  if (!is_absolute_path(path) || contains_nul(path)) return std::nullopt;
  return path;
}

}  // namespace murlex::services
