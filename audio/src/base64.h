#pragma once
#include <cstddef>
#include <string>

namespace murlex::audio {

// Standard alphabet ("+", "/") with "=" padding.
std::string base64_encode(const unsigned char* data, size_t size);

}  // namespace murlex::audio
