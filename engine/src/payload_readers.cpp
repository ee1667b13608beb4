/*
 * Turns JSON request members into typed values, checks model paths on disk and handles base64. Its
 * PCM reader accepts only canonical base64 and decodes it straight into float samples. Failures
 * surface as EngineError text, except that base64_decode throws its own base64_error.
 */
#include "payload_readers.h"

#include <array>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace murlex::engine {

namespace fs = std::filesystem;

double read_number(const Json& payload, const std::string& name, double fallback) {
  auto it = payload.find(name);
  if (it == payload.end()) return fallback;
  // Booleans are handled before the number check, so true reads as 1.0 instead of failing.
  if (it->is_boolean()) return it->get<bool>() ? 1.0 : 0.0;
  if (!it->is_number()) throw EngineError("Expected a finite number");
  const double value = it->get<double>();
  if (!std::isfinite(value)) throw EngineError("Expected a finite number");
  return value;
}

int32_t read_whole_number(const Json& payload, const std::string& name, double fallback,
                          int32_t minimum, int32_t maximum) {
  // read_number has already rejected NaN and infinities, so the clamped value always fits int32_t;
  // 7.9 in [0, 5] gives 5, and -2.7 in [-5, 5] gives -2.
  double value = read_number(payload, name, fallback);
  if (value > maximum) {
    value = maximum;
  } else if (value < minimum) {
    value = minimum;
  }
  return static_cast<int32_t>(value);  // truncates toward zero
}

bool read_flag(const Json& payload, const std::string& name) {
  auto it = payload.find(name);
  return it != payload.end() && it->is_boolean() && it->get<bool>();
}

std::string read_string(const Json& object, const std::string& name, std::string fallback) {
  auto it = object.find(name);
  if (it == object.end()) return fallback;
  if (!it->is_string()) throw EngineError("Expected a string");
  return it->get<std::string>();
}

Json read_value(const Json& payload, const std::string& name, Json fallback) {
  auto it = payload.find(name);
  return it == payload.end() ? fallback : *it;
}

std::string resolve_model_path(const std::string& base, const std::string& name) {
  fs::path path(base);
  if (!name.empty()) path /= fs::path(name);
  const std::string joined = path.string();
  // The message is built up front because four of the checks below report it.
  const std::string missing = "Model file not installed: " + joined;
  // A NUL would cut the name short in every system call: such a name cannot be installed.
  if (base.empty() || joined.find('\0') != std::string::npos) throw EngineError(missing);

  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) {
    // These codes mean the path cannot exist as given and count as not installed; any other error,
    // such as a denied permission, keeps the system's text.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory ||
        ec == std::errc::filename_too_long || ec == std::errc::invalid_argument) {
      throw EngineError(missing);
    }
    throw EngineError(fs::filesystem_error("status", path, ec).what());
  }
  if (!fs::exists(status)) throw EngineError(missing);
  // Only files and directories hold models or audio. Opening a FIFO blocks until a writer comes
  // along (for ever, here), and a device such as /dev/zero never ends: neither is installed.
  if (!fs::is_regular_file(status) && !fs::is_directory(status)) throw EngineError(missing);
  return joined;
}

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1, so one sign test rejects it.
constexpr std::array<int8_t, 256> make_decode_table() {
  std::array<int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}
constexpr auto kDecodeTable = make_decode_table();

}  // namespace

std::vector<uint8_t> base64_decode(std::string_view text) {
  std::vector<uint8_t> out;
  // Three bytes per four characters, rounded up, bounds the output.
  out.reserve((text.size() + 3) / 4 * 3);
  uint32_t bits = 0;
  int bit_count = 0;
  size_t i = 0;
  for (; i < text.size(); ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    // Padding ends the data; the second loop then allows only more '='.
    if (c == '=') break;
    const int8_t value = kDecodeTable[c];
    if (value < 0) throw base64_error();
    bits = (bits << 6) | static_cast<uint32_t>(value);
    bit_count += 6;
    // A byte leaves the accumulator once 8 bits are there, and the mask keeps fewer than 8, so 32
    // bits never overflow; 'TWE=' decodes to 'Ma', and its last 2 bits are dropped.
    if (bit_count >= 8) {
      bit_count -= 8;
      out.push_back(static_cast<uint8_t>(bits >> bit_count));
      bits &= (1u << bit_count) - 1;
    }
  }
  for (; i < text.size(); ++i) {
    if (text[i] != '=') throw base64_error();
  }
  return out;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  // The output is sized for full groups and prefilled with '=', so a short last group only
  // overwrites its data characters; the single byte 0x4D becomes 'TQ=='.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* p = out.data();
  const uint8_t* in = bytes.data();
  const size_t whole = bytes.size() / 3 * 3;
  for (size_t i = 0; i < whole; i += 3, p += 4) {
    const uint32_t group = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    p[0] = kAlphabet[(group >> 18) & 63];
    p[1] = kAlphabet[(group >> 12) & 63];
    p[2] = kAlphabet[(group >> 6) & 63];
    p[3] = kAlphabet[group & 63];
  }
  // The last one or two bytes; the "=" padding is already in place.
  const size_t rest = bytes.size() - whole;
  if (rest > 0) {
    const uint32_t group = (uint32_t{in[whole]} << 16) | (rest == 2 ? uint32_t{in[whole + 1]} << 8 : 0);
    p[0] = kAlphabet[(group >> 18) & 63];
    p[1] = kAlphabet[(group >> 12) & 63];
    if (rest == 2) p[2] = kAlphabet[(group >> 6) & 63];
  }
  return out;
}

namespace {

// Decodes canonical base64 (what base64_encode writes: standard alphabet, "=" padding, zero padding
// bits) straight into samples, or returns false. Canonical text is exactly the text that re-encodes
// to itself, so this agrees with decoding and re-encoding, at a fraction of the cost.
bool decode_canonical_pcm(std::string_view text, std::vector<float>& samples) {
  const size_t n = text.size();
  if (n == 0 || n % 4 != 0) return false;
  // Padding is counted from the last two characters only; a third '=' sits in a data position and
  // fails the table check.
  const size_t padding = text[n - 1] != '=' ? 0 : text[n - 2] != '=' ? 1 : 2;
  const size_t bytes = n / 4 * 3 - padding;
  // For example, 8 characters ending in '==' give 6 - 2 = 4 bytes, two samples; an odd count would
  // leave half a sample.
  if (bytes == 0 || bytes % 2 != 0 || bytes > kMaxPcmBytes) return false;

  std::vector<uint8_t> raw(n / 4 * 3);
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t* out = raw.data();
  const size_t data_chars = n - padding;
  size_t i = 0;
  for (; i + 4 <= data_chars; i += 4, out += 3) {
    const int a = kDecodeTable[in[i]], b = kDecodeTable[in[i + 1]], c = kDecodeTable[in[i + 2]],
              d = kDecodeTable[in[i + 3]];
    // A -1 from the table sets the sign bit of the OR, so one test covers all four characters.
    if ((a | b | c | d) < 0) return false;
    const uint32_t group = static_cast<uint32_t>(a) << 18 | static_cast<uint32_t>(b) << 12 |
                           static_cast<uint32_t>(c) << 6 | static_cast<uint32_t>(d);
    out[0] = static_cast<uint8_t>(group >> 16);
    out[1] = static_cast<uint8_t>(group >> 8);
    out[2] = static_cast<uint8_t>(group);
  }
  if (padding != 0) {
    // The last group: 2 (padding 2) or 3 (padding 1) data characters whose unused low bits are 0.
    const int a = kDecodeTable[in[i]], b = kDecodeTable[in[i + 1]];
    const int c = padding == 1 ? kDecodeTable[in[i + 2]] : 0;
    if ((a | b | c) < 0) return false;
    // A nonzero unused bit would decode to the same bytes as the canonical text, so it is refused.
    if (padding == 2 ? (b & 0x0F) != 0 : (c & 0x03) != 0) return false;
    out[0] = static_cast<uint8_t>(a << 2 | b >> 4);
    if (padding == 1) out[1] = static_cast<uint8_t>((b & 0x0F) << 4 | c >> 2);
  }

  // Little-endian pairs are read as signed 16-bit values: bytes 00 80 give -32768, which is -1.0,
  // and FF 7F give 32767, just under 1.0.
  samples.resize(bytes / 2);
  constexpr float kScale = 1.0f / 32768.0f;
  for (size_t s = 0; s < samples.size(); ++s) {
    const auto value = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * s]) |
                                            static_cast<uint16_t>(raw[2 * s + 1]) << 8);
    samples[s] = static_cast<float>(value) * kScale;
  }
  return true;
}

}  // namespace

std::vector<float> read_pcm(const Json& payload) {
  // An absent rate counts as 16000; any other value is refused, true included, since it reads as
  // 1.
  if (read_number(payload, "sample_rate", 16000.0) != 16000.0) {
    throw EngineError("Expected 16 kHz mono PCM16");
  }
  auto it = payload.find("pcm");
  // A missing or non-string pcm fails with the generic string error, not the PCM one.
  if (it == payload.end() || !it->is_string()) throw EngineError("Expected a string");
  // Only the canonical spelling is accepted (what the encoder writes for the same bytes).
  std::vector<float> samples;
  if (!decode_canonical_pcm(it->get_ref<const std::string&>(), samples)) {
    throw EngineError("Invalid or oversized PCM");
  }
  return samples;
}

}  // namespace murlex::engine
