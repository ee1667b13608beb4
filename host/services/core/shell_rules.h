#pragma once
// Rules of the shell operations that do not touch the desktop: which URLs may be opened, what counts
// as an absolute path, and how local audio files are served (byte ranges, content types).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json_line.h"

namespace murlex::services {

// A value or an error text, as the native methods answer.
struct TextOutcome {
  bool ok = false;
  std::string text;
  static TextOutcome value(std::string v) { return {true, std::move(v)}; }
  static TextOutcome error(std::string e) { return {false, std::move(e)}; }
};

bool contains_nul(std::string_view text);

// Parses a URL for "shell.openExternal": the parser's error text, "Unsupported URL" for a scheme
// outside http, https, mailto, ms-settings and x-apple.systempreferences, or the normalised URL
// (scheme and host in lower case, an empty http(s) path written as "/").
TextOutcome external_url_to_open(std::string_view url);

// Absolute under this platform's rules: begins with "/".
bool is_absolute_path(std::string_view path);

// Makes a path absolute against `cwd` and resolves "." and ".." and repeated separators by text
// alone (links are not followed), the way the system's full-path function does.
std::string make_absolute(std::string_view path, std::string_view cwd);

using murlex::host::is_valid_utf8;

// One "Range: bytes=..." request against a body of `size` bytes.
struct ByteRange {
  enum class Kind { whole, partial, unsatisfiable } kind = Kind::whole;
  uint64_t first = 0;  // inclusive
  uint64_t last = 0;   // inclusive
};

// A missing, malformed or multi-range header serves the whole body (RFC 9110 lets a server ignore
// what it does not support); a single range is clamped to the body or is unsatisfiable.
ByteRange parse_byte_range(std::string_view header, uint64_t size);

// MIME type of a served audio file, by its extension (audio the pages may play).
std::string asset_content_type(std::string_view path);

}  // namespace murlex::services
