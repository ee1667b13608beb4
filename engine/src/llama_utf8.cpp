#include "llama_utf8.h"

#include <algorithm>

namespace murlex::engine {
namespace {

enum class Step { kOk, kTruncated, kInvalid };

// Reads one character at `pos`; on kOk, `length` is its byte count.
Step read_char(std::string_view text, size_t pos, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    length = 1;
    return Step::kOk;
  }
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return Step::kInvalid;
  }
  for (size_t i = 1; i < length; ++i) {
    if (pos + i >= text.size()) return Step::kTruncated;
    const unsigned char b = byte(pos + i);
    const unsigned char lo = i == 1 ? low : 0x80;
    const unsigned char hi = i == 1 ? high : 0xBF;
    if (b < lo || b > hi) return Step::kInvalid;
  }
  return Step::kOk;
}

}  // namespace

bool is_well_formed_utf8(std::string_view text) {
  Utf8Tracker tracker;
  return tracker.well_formed(text);
}

std::string without_incomplete_utf8_tail(std::string text) {
  if (is_well_formed_utf8(text)) return text;
  for (size_t cut = 1; cut <= 3 && cut <= text.size(); ++cut) {
    std::string_view shorter(text.data(), text.size() - cut);
    if (is_well_formed_utf8(shorter)) return std::string(shorter);
  }
  return {};
}

bool Utf8Tracker::well_formed(std::string_view text) {
  if (checked_ > text.size()) reset();  // shortened without a reset(): start over
  while (!broken_ && checked_ < text.size()) {
    size_t length = 0;
    const Step step = read_char(text, checked_, length);
    if (step == Step::kTruncated) return false;  // may still complete with the next piece
    if (step == Step::kInvalid) {
      broken_ = true;
      break;
    }
    checked_ += length;
  }
  return !broken_ && checked_ == text.size();
}

size_t utf8_common_prefix(std::string_view a, std::string_view b) {
  const size_t limit = std::min(a.size(), b.size());
  size_t n = 0;
  // The usual case, a text that only grew, is one comparison.
  if (b.compare(0, limit, a.substr(0, limit)) == 0) {
    n = limit;
  } else {
    while (n < limit && a[n] == b[n]) ++n;
  }
  // Back to the start of a character: continuation bytes are 10xxxxxx.
  while (n > 0 && n < b.size() && (static_cast<unsigned char>(b[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace murlex::engine
