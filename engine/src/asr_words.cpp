/*
 * Turns a recognizer's per-token times into the "words" array. For each token, token_text replaces
 * word markers with spaces. Special and empty tokens are dropped. to_ms and the clamps turn the
 * start and end seconds into whole milliseconds inside the clip.
 */
#include "asr_words.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

namespace murlex::engine {
namespace {

constexpr std::string_view kWordSpace = "\xE2\x96\x81";  // U+2581, the tokenizers' word marker

std::string token_text(const char* token) {
  std::string text = token ? token : "";
  // Scanning resumes one byte past each replacement because the three marker bytes shrink to one
  // space, so " hi" comes from "\xE2\x96\x81hi".
  for (size_t at = text.find(kWordSpace); at != std::string::npos;
       at = text.find(kWordSpace, at + 1)) {
    text.replace(at, kWordSpace.size(), " ");
  }
  return text;
}

// Seconds to whole milliseconds, multiplied in single precision, halves away from zero. Stays a
// double so that huge values compare correctly before the caller clamps them.
double to_ms(float seconds) { return std::round(seconds * 1000.0f); }

}  // namespace

Json build_words(const TokenTimes& result, size_t sample_count) {
  Json words = Json::array();
  if (!result.times || !result.tokens || result.count <= 0) return words;

  // This is the clip length in milliseconds, rounded up: 16000 samples give 1000, 17 samples give
  // 2, and 0 samples give 1.
  const int64_t clip_ms = std::max<int64_t>(1, static_cast<int64_t>((sample_count + 15) / 16));
  const float clip_seconds = static_cast<float>(static_cast<double>(sample_count) / 16000.0);
  for (int32_t i = 0; i < result.count; ++i) {
    std::string text = token_text(result.tokens[i]);
    if (text.empty() || text.starts_with("<|")) continue;

    const float start = result.times[i];
    float end;
    // Without durations the next token's start ends this one, and the last token ends at the
    // clip's end.
    if (result.durations) {
      end = start + result.durations[i];
    } else if (i + 1 < result.count) {
      end = result.times[i + 1];
    } else {
      end = clip_seconds;
    }
    if (!std::isfinite(start) || !std::isfinite(end)) continue;

    const double start_rounded = to_ms(start);
    // The start is clamped to 0..clip_ms-1, so in a 1000 ms clip a start of 1.2 s becomes 999.
    const int64_t start_ms =
        start_rounded < 0 ? 0
        : start_rounded > static_cast<double>(clip_ms - 1)
            ? clip_ms - 1
            : static_cast<int64_t>(start_rounded);
    const double end_rounded = to_ms(end);
    // The end is clamped to at most clip_ms and at least start_ms+1, so start 999 with end 1.2 s
    // gives 1000, and start 500 with end 0.48 s gives 501.
    const int64_t end_ms = end_rounded > static_cast<double>(clip_ms) ? clip_ms
                           : end_rounded < static_cast<double>(start_ms + 1)
                               ? start_ms + 1
                               : static_cast<int64_t>(end_rounded);
    words.push_back({{"end_ms", end_ms}, {"start_ms", start_ms}, {"text", std::move(text)}});
  }
  return words;
}

}  // namespace murlex::engine
