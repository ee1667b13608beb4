#pragma once
// A strict one-pass reader of JSON text that finds the members of an object without building any
// value, so that a page's payload or the service's result can travel on as the bytes it came in
// instead of being parsed into a tree and written out again for every request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murlex::host {

struct JsonMember {
  std::string_view name;   // between the quotes, as written
  bool plain_name = true;  // the name holds no escape, so `name` is its value
  std::string_view value;  // the member's value, as written
  // The value is written exactly as the control framing writes it (to_json_line): no whitespace,
  // object members in ascending byte order of their plain names without duplicates, no string
  // escapes but \" \\ \b \f \n \r \t, and numbers only as integers of up to 18 digits (not "-0").
  bool canonical = true;
};

// The members of the one JSON object that `text` holds, in document order (duplicates kept).
// nullopt when `text` is not well-formed JSON (RFC 8259, the rules of the host's JSON parser:
// UTF-8, surrogate escapes in pairs), its root is not an object, or it nests objects and arrays
// deeper than `max_depth` (the root counts; 0: no limit). Never recurses, so any depth is safe.
std::optional<std::vector<JsonMember>> scan_json_object(std::string_view text, int max_depth = 0);

// The last member of that name, the one a parser keeps; nullptr when there is none.
const JsonMember* find_member(const std::vector<JsonMember>& members, std::string_view name);

// `value` is a JSON string without escapes: its text between the quotes.
std::optional<std::string_view> plain_string(std::string_view value);

// `value` is a non-negative integer written without sign, fraction or exponent that fits in 64 bits.
std::optional<std::uint64_t> unsigned_integer(std::string_view value);

// Appends `s` as a JSON string the way to_json_line writes it.
void append_json_string(std::string& out, std::string_view s);

}  // namespace murlex::host
