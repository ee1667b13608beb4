// Word times: token text clean-up, skipped tokens, end times, rounding and clamping to the clip.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "asr_words.h"

namespace murlex::engine {
namespace {

// Tokens owns the parallel arrays for one case; view() only points into them, so a Tokens must
// outlive the TokenTimes it returns.
struct Tokens {
  std::vector<const char*> text;
  std::vector<float> times;
  // An empty durations vector becomes a null durations pointer in view(), the case where each word
  // ends at the next token's time or at the clip's end.
  std::vector<float> durations = {};  // empty: none

  // count is taken from text.size(), so times and durations, when given, must have at least that
  // many entries.
  TokenTimes view() const {
    return TokenTimes{.count = static_cast<int32_t>(text.size()),
                      .tokens = text.data(),
                      .times = times.data(),
                      .durations = durations.empty() ? nullptr : durations.data()};
  }
};

// EXPECT_EQ compares whole JSON objects, so a built word matches only if it has exactly these
// three fields with these values.
Json word(int64_t start, int64_t end, const std::string& text) {
  return {{"end_ms", end}, {"start_ms", start}, {"text", text}};
}

TEST(AsrWords, TimesAreRoundedAndClampedToTheClip) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    Tokens tokens;
    // Clip length in samples at 16 per millisecond, as the cases show: 16000 samples make a 1000
    // ms clip, D.
    size_t samples;
    Json words;
  };
  // For example, in "D rounds the clip length up", 17 samples are 1.0625 ms, so D is 2. The time
  // 0.00105 s is 1.05 ms and rounds to a start of 1. The only token ends with the clip, giving
  // word(1, 2).
  const std::vector<Case> cases{
      {"next token's time ends a word; the last ends with the clip",
       {{"a", "b"}, {0.5f, 0.8f}},
       16000,
       {word(500, 800, "a"), word(800, 1000, "b")}},
      {"durations, when present, give the end",
       {{"a", "b"}, {0.5f, 0.8f}, {0.1f, 0.05f}},
       16000,
       {word(500, 600, "a"), word(800, 850, "b")}},
      {"a time beyond the clip gives D - 1 to D",
       {{"a"}, {3.0f}},
       16000,
       {word(999, 1000, "a")}},
      {"a negative time starts at 0",
       {{"a", "b"}, {-0.2f, 0.1f}},
       16000,
       {word(0, 100, "a"), word(100, 1000, "b")}},
      {"an end that rounds to the start gives start + 1",
       {{"a", "b"}, {0.2f, 0.2004f}},
       16000,
       {word(200, 201, "a"), word(200, 1000, "b")}},
      {"an end before the start gives start + 1",
       {{"a"}, {0.3f}, {-0.2f}},
       16000,
       {word(300, 301, "a")}},
      {"a one-sample clip: D = 1",
       {{"a", "b"}, {0.0f, 0.5f}},
       1,
       {word(0, 1, "a"), word(0, 1, "b")}},
      {"D rounds the clip length up",
       {{"a"}, {0.00105f}},
       17,
       {word(1, 2, "a")}},
      {"halves round away from zero (0.0015 s -> 2 ms)",
       {{"a"}, {0.0015f}, {0.001f}},
       16000,
       {word(2, 3, "a")}},
      {"word marks become spaces; <|...|> and empty tokens are skipped but still end the one before",
       {{"\xE2\x96\x81hello", "<|en|>", "", nullptr, "wor\xE2\x96\x81ld\xE2\x96\x81"},
        {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}},
       16000,
       {word(100, 200, " hello"), word(500, 1000, "wor ld ")}},
      {"a lone word mark is a space, not an empty token",
       {{"\xE2\x96\x81"}, {0.1f}},
       16000,
       {word(100, 1000, " ")}},
      {"non-finite times are skipped",
       {{"a", "b", "c", "d"}, {nan, 0.2f, inf, 0.4f}},
       16000,
       {word(400, 1000, "d")}},
      {"a non-finite next time drops the word before it too",
       {{"a", "b"}, {0.1f, inf}},
       16000,
       Json::array()},
      {"huge times stay clamped",
       {{"a"}, {3.0e38f}, {1.0f}},
       16000,
       {word(999, 1000, "a")}},
  };
  // The case name is streamed into the failure message, so a failing case names itself.
  for (const auto& c : cases) {
    EXPECT_EQ(build_words(c.tokens.view(), c.samples), c.words) << c.name;
  }
}

// A null times pointer, a null tokens pointer or a zero count each give an empty array, not a
// failure.
TEST(AsrWords, NoWordsWithoutTokenTimesOrTokens) {
  const char* tokens[] = {"a"};
  const float times[] = {0.1f};
  EXPECT_EQ(build_words(TokenTimes{.count = 1, .tokens = tokens, .times = nullptr}, 16000),
            Json::array());
  EXPECT_EQ(build_words(TokenTimes{.count = 1, .tokens = nullptr, .times = times}, 16000),
            Json::array());
  EXPECT_EQ(build_words(TokenTimes{.count = 0, .tokens = tokens, .times = times}, 16000),
            Json::array());
}

TEST(AsrWords, EveryWordLiesInsideTheClipInTokenOrder) {
  // A long clip (600 s) with unordered and out-of-range times: order kept, invariant holds.
  Tokens tokens{{"a", "b", "c", "d", "e"}, {599.9999f, 12.5f, 700.0f, -3.0f, 0.0f}};
  // 9600000 samples at 16 per millisecond make 600000 ms, the bound checked below.
  const size_t samples = 9600000;
  const Json words = build_words(tokens.view(), samples);
  ASSERT_EQ(words.size(), 5u);
  const char* order[] = {"a", "b", "c", "d", "e"};
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i]["text"], order[i]);
    const int64_t start = words[i]["start_ms"];
    const int64_t end = words[i]["end_ms"];
    EXPECT_LE(0, start);
    EXPECT_LT(start, end);
    EXPECT_LE(end, 600000);
  }
  // 599.9999 s rounds to 600000 ms, which equals D, so the start is pulled back to D - 1, as in
  // the "beyond the clip" case.
  EXPECT_EQ(words[0], word(600000 - 1, 600000, "a"));
}

}  // namespace
}  // namespace murlex::engine
