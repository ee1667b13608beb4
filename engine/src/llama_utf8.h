// UTF-8 rules for generated text: partial events carry only well-formed text, and the final text
// drops a character that the token limit cut in half.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace murlex::engine {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF, and no sequence cut off
// by the end of the text. The empty text is well-formed.
bool is_well_formed_utf8(std::string_view text);

// The text itself when well-formed; else the longest of it with its last 1, 2 or 3 bytes removed
// that is; else the empty text.
std::string without_incomplete_utf8_tail(std::string text);

// Length of the longest common beginning of two well-formed texts that ends on a character
// boundary of both (so the rest of `b` from there on is well-formed too).
size_t utf8_common_prefix(std::string_view a, std::string_view b);

// Answers "is the whole text well-formed?" for a text that only grows, re-reading only what was
// appended since the last call. Call reset() after the text is shortened.
class Utf8Tracker {
 public:
  bool well_formed(std::string_view text);
  void reset() { checked_ = 0; broken_ = false; }

 private:
  size_t checked_ = 0;   // bytes known to end on a character boundary
  bool broken_ = false;  // an invalid sequence lies inside the checked part: it never heals
};

}  // namespace murlex::engine
