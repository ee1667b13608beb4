#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding) for image replies and PDF bytes.
#include <optional>
#include <string>
#include <string_view>

namespace murlex::services {

std::string base64_encode(std::string_view bytes);

// Strict decoding: only the standard alphabet, length a multiple of four, correct padding and zero
// pad bits. Anything else (missing "=", whitespace, URL-safe letters) is refused.
std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace murlex::services
