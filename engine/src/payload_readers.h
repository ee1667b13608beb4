// Readers of request parameters. Each returns a value or throws EngineError with the text the
// caller sees; none of them touches engine state. A member is "present" when its key exists, even
// when its value is null.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine_error.h"

namespace murlex::engine {

using Json = nlohmann::json;

inline constexpr size_t kMaxPcmBytes = 19200000;  // 600 s of 16-bit mono at 16 kHz

// Absent: `fallback` as given. Booleans read as 1/0, any JSON number as a double. Anything else,
// and a non-finite value, fails with "Expected a finite number".
double read_number(const Json& payload, const std::string& name, double fallback);

// read_number, then clamped into [minimum, maximum] and truncated toward zero. Never fails on range.
int32_t read_whole_number(const Json& payload, const std::string& name, double fallback,
                          int32_t minimum, int32_t maximum);

// True only for a present JSON true; every other value is false, never an error.
bool read_flag(const Json& payload, const std::string& name);

// Absent: `fallback`; a JSON string: its text; anything else (null too): "Expected a string".
std::string read_string(const Json& object, const std::string& name, std::string fallback);

// The member as it is when present, else `fallback`. Callers check the type themselves.
Json read_value(const Json& payload, const std::string& name, Json fallback);

// Joins `name` onto `base` (a path component; an absolute name replaces the base) and checks that
// the result exists as a regular file or directory. Fails with "Model file not installed: <path>"
// for an empty base, a path that is not there or one that is something else (a FIFO, a socket, a
// device), and with the file-system error text for any other failure of the check.
std::string resolve_model_path(const std::string& base, const std::string& name);

// "sample_rate" must be exactly 16000 and "pcm" canonical base64 of 1..19,200,000 bytes (an even
// count) of little-endian 16-bit samples; returns them scaled by 2^-15.
std::vector<float> read_pcm(const Json& payload);

// The codec's own failure; the PCM reader turns it into "Invalid or oversized PCM".
class base64_error : public std::runtime_error {
 public:
  base64_error() : std::runtime_error("invalid base64 character.") {}
};

// Standard alphabet; the first "=" ends the data and only "=" may follow; leftover bits are dropped.
std::vector<uint8_t> base64_decode(std::string_view text);

// RFC 4648 with "=" padding.
std::string base64_encode(std::span<const uint8_t> bytes);

}  // namespace murlex::engine
