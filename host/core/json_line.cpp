/*
 * Writes values as one compact JSON line, replacing invalid UTF-8 instead of throwing. It also
 * checks raw bytes for well-formed UTF-8 by decoding each sequence and rejecting overlongs,
 * surrogates and values past U+10FFFF.
 */
#include "json_line.h"

namespace murlex::host {

std::string to_json_line(const json& value) {
  std::string out;
  out.reserve(128);
  out = value.dump(-1, ' ', false, json::error_handler_t::replace);
  out.push_back('\n');
  return out;
}

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) { ++p; continue; }
    int n;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return false;
    // Too few bytes remain for the sequence, e.g. a lead byte E2 as the last byte.
    if (end - p < n + 1) return false;
    for (int i = 1; i <= n; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += n + 1;
  }
  return true;
}

}  // namespace murlex::host
