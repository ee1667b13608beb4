#pragma once
// The framing of the control pipes: one compact JSON value per line, members in ascending byte
// order of their names (nlohmann's std::map objects), non-ASCII characters written as UTF-8.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace murlex::host {

using json = nlohmann::json;

// Compact JSON text followed by a line feed. Invalid UTF-8 inside strings is replaced (U+FFFD)
// instead of throwing, so a bad file name from the system can never take a writer down.
std::string to_json_line(const json& value);

// True when the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace murlex::host
