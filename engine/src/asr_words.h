// Timed tokens ("words") of a recognition result, in milliseconds from the start of the clip.
#pragma once

#include <cstddef>
#include <cstdint>

#include "payload_readers.h"

namespace murlex::engine {

// The parts of a recognizer result that words are built from. Any pointer may be null: without
// `times` or `tokens` there are no words; without `durations` a token ends where the next begins.
struct TokenTimes {
  int32_t count = 0;
  const char* const* tokens = nullptr;  // count entries; a null entry counts as an empty token
  const float* times = nullptr;         // seconds
  const float* durations = nullptr;     // seconds
};

// The "words" array for a clip of `sample_count` samples at 16 kHz: U+2581 becomes a space, empty
// tokens and "<|...|>" tokens are left out, and times are clamped so that every word satisfies
// 0 <= start_ms < end_ms <= ceil(sample_count / 16) (at least 1). Order is kept; nothing is merged.
Json build_words(const TokenTimes& result, size_t sample_count);

}  // namespace murlex::engine
