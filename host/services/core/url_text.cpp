/*
 * Splits absolute URLs into their parts and converts text to and from percent-encoding. It tests
 * characters with plain ASCII comparisons rather than locale-aware functions.
 */
#include "url_text.h"

namespace murlex::services {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Gives the value of one hex digit in either case, or -1, which percent_decode treats as no
// escape.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool split_url(std::string_view url, UrlParts& out) {
  // Resetting first means a failed parse leaves empty fields rather than stale ones.
  out = UrlParts{};
  size_t colon = url.find(':');
  // The scheme must be non-empty and start with a letter, so "1x:y" and ":y" both fail.
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    char c = url[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  out.scheme = ascii_lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);

  // The fragment is cut before the query, so in "a?b#c?d" the fragment is "c?d", the query is "b"
  // and the path is "a".
  size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    out.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    out.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  if (rest.substr(0, 2) == "//") {
    out.has_authority = true;
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Everything up to the last '@' is user info and is dropped.
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    size_t port_colon = authority.rfind(':');
    // A colon splits off the port only when no ']' follows it: "[::1]:8080" gives host "[::1]" and
    // port "8080", while "[::1]" keeps its colons.
    if (port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
      out.port = std::string(authority.substr(port_colon + 1));
      authority = authority.substr(0, port_colon);
    }
    out.host = std::string(authority);
  }
  // Without "//" the whole remainder is the path, so "mailto:a@b" gives path "a@b" and no host.
  out.path = std::string(rest);
  return true;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string percent_encode_all(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace murlex::services
