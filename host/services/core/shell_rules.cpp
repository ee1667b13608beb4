#include "shell_rules.h"

#include <array>
#include <vector>

#include "url_text.h"

namespace murlex::services {
namespace {

constexpr std::array<std::string_view, 5> kOpenableSchemes = {"http", "https", "mailto", "ms-settings",
                                                              "x-apple.systempreferences"};

std::string_view trim_c0_and_space(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 0x20) s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 0x20) s.remove_suffix(1);
  return s;
}

bool parse_u64(std::string_view s, uint64_t& out) {
  if (s.empty() || s.size() > 19) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

// Writes a URL part back the way a browser's URL parser does: control characters, DEL, bytes
// outside ASCII and the part's `extra` characters become "%XX". NUL stays, so that opening refuses
// the text as a whole.
std::string encode_url_part(std::string_view part, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : part) {
    auto u = static_cast<unsigned char>(c);
    if ((u > 0 && u < 0x20) || u >= 0x7F || extra.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Path, query and fragment of `tail`, each encoded with its own set; backslashes are separators in
// the path of http and https URLs only.
std::string encode_url_tail(std::string_view tail, bool special) {
  size_t hash = tail.find('#');
  std::string_view fragment = hash == std::string_view::npos ? std::string_view() : tail.substr(hash);
  tail = tail.substr(0, hash);
  size_t q = tail.find('?');
  std::string_view query = q == std::string_view::npos ? std::string_view() : tail.substr(q);
  std::string path(tail.substr(0, q));
  if (special)
    for (char& c : path)
      if (c == '\\') c = '/';
  std::string out = encode_url_part(path, special ? " \"<>`{}" : "");
  if (!query.empty()) out += "?" + encode_url_part(query.substr(1), special ? " \"<>'" : " \"<>");
  if (!fragment.empty()) out += "#" + encode_url_part(fragment.substr(1), " \"<>`");
  return out;
}

}  // namespace

bool contains_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

TextOutcome external_url_to_open(std::string_view raw) {
  // Like a browser's URL parser: tabs and line breaks anywhere in the text are dropped, so the
  // checks below see the URL that the opened program would see.
  std::string cleaned;
  for (char c : trim_c0_and_space(raw))
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  std::string_view url = cleaned;
  UrlParts parts;
  if (!split_url(url, parts)) return TextOutcome::error("relative URL without a base");
  bool allowed = false;
  for (auto s : kOpenableSchemes) allowed = allowed || parts.scheme == s;
  if (!allowed) return TextOutcome::error("Unsupported URL");

  size_t colon = url.find(':');
  std::string rest(url.substr(colon + 1));
  if (parts.scheme == "http" || parts.scheme == "https") {
    // Special schemes: "http:example.com" and "http:/x" still name a host; normalise to "//".
    size_t slashes = 0;
    while (slashes < rest.size() && (rest[slashes] == '/' || rest[slashes] == '\\')) ++slashes;
    rest = rest.substr(slashes);
    size_t end = rest.find_first_of("/\\?#");
    std::string authority = rest.substr(0, end);
    std::string tail = end == std::string::npos ? std::string() : rest.substr(end);
    size_t at = authority.rfind('@');
    std::string userinfo = at == std::string::npos ? std::string() : authority.substr(0, at + 1);
    std::string hostport = at == std::string::npos ? authority : authority.substr(at + 1);
    std::string host = hostport, port;
    size_t pc = hostport.rfind(':');
    if (pc != std::string::npos && hostport.find(']', pc) == std::string::npos) {
      host = hostport.substr(0, pc);
      port = hostport.substr(pc + 1);
    }
    if (host.empty()) return TextOutcome::error("empty host");
    // A bracketed host is an IPv6 address; brackets and colons anywhere else are not host text.
    if (host.front() == '[') {
      if (host.size() < 4 || host.back() != ']' ||
          host.find_first_not_of("0123456789abcdefABCDEF:.", 1) != host.size() - 1)
        return TextOutcome::error("invalid IPv6 address");
    } else if (host.find_first_of("[]:") != std::string::npos) {
      return TextOutcome::error("invalid domain character");
    }
    // Control characters (NUL aside: the opener refuses it with its own text) and DEL cannot be
    // part of a host name.
    for (char c : host)
      if (c == ' ' || c == '<' || c == '>' || c == '^' || c == '|' || c == '%' || c == 0x7F ||
          (c > 0 && c < 0x20))
        return TextOutcome::error("invalid domain character");
    uint64_t port_number = 0;
    if (!port.empty() && (!parse_u64(port, port_number) || port_number > 65535))
      return TextOutcome::error("invalid port number");
    // The port is written back as its number ("0080" is 80), and not at all when it is the default.
    if (!port.empty()) port = std::to_string(port_number);
    if ((parts.scheme == "http" && port == "80") || (parts.scheme == "https" && port == "443")) port.clear();
    if (tail.empty() || (tail[0] != '/' && tail[0] != '\\')) tail = "/" + tail;
    std::string out = parts.scheme + "://" + userinfo + ascii_lower(host);
    if (!port.empty()) out += ":" + port;
    return TextOutcome::value(out + encode_url_tail(tail, true));
  }
  return TextOutcome::value(parts.scheme + ":" + encode_url_tail(rest, false));
}

bool is_absolute_path(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string make_absolute(std::string_view path, std::string_view cwd) {
  std::string full = is_absolute_path(path) ? std::string(path) : std::string(cwd) + "/" + std::string(path);
  std::vector<std::string_view> parts;
  std::string_view view(full);
  size_t i = 0;
  while (i <= view.size()) {
    size_t j = view.find('/', i);
    if (j == std::string_view::npos) j = view.size();
    std::string_view part = view.substr(i, j - i);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out;
  for (auto p : parts) {
    out += '/';
    out += p;
  }
  return out.empty() ? "/" : out;
}

ByteRange parse_byte_range(std::string_view header, uint64_t size) {
  ByteRange whole{ByteRange::Kind::whole, 0, size ? size - 1 : 0};
  std::string_view h = trim_c0_and_space(header);
  if (h.substr(0, 6) != "bytes=") return whole;
  h.remove_prefix(6);
  h = trim_c0_and_space(h);
  if (h.find(',') != std::string_view::npos) return whole;
  size_t dash = h.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view a = trim_c0_and_space(h.substr(0, dash)), b = trim_c0_and_space(h.substr(dash + 1));
  uint64_t first = 0, last = 0;
  if (a.empty()) {
    // Suffix range: the last N bytes.
    if (!parse_u64(b, last)) return whole;
    if (last == 0 || size == 0) return {ByteRange::Kind::unsatisfiable, 0, 0};
    uint64_t n = last > size ? size : last;
    return {ByteRange::Kind::partial, size - n, size - 1};
  }
  if (!parse_u64(a, first)) return whole;
  if (b.empty()) {
    last = size ? size - 1 : 0;
  } else {
    if (!parse_u64(b, last) || last < first) return whole;
    if (last >= size) last = size ? size - 1 : 0;
  }
  if (first >= size) return {ByteRange::Kind::unsatisfiable, 0, 0};
  return {ByteRange::Kind::partial, first, last};
}

std::string asset_content_type(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext = ascii_lower(path.substr(dot + 1));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"wav", "audio/wav"},  {"mp3", "audio/mpeg"}, {"ogg", "audio/ogg"},  {"opus", "audio/ogg"},
      {"oga", "audio/ogg"},  {"flac", "audio/flac"}, {"m4a", "audio/mp4"}, {"aac", "audio/aac"},
      {"webm", "audio/webm"}, {"mp4", "video/mp4"}};
  for (auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

}  // namespace murlex::services
