// Diarization parameters (speaker count, threshold, durations) and millisecond rounding.
#include <gtest/gtest.h>

#include "engine_failure_text.h"
#include "speaker_handlers.h"

namespace murlex::engine {
namespace {

// failure_of is expected to yield this text when the call throws nothing.
const std::string kAccepted = "<no error>";

// Returns the error text of reading payload into key, or kAccepted.
std::string error_of(const Json& payload, DiarizerKey& key) {
  return failure_of([&] { read_diarization_settings(payload, key); });
}

// An empty payload gives -1 speakers, threshold 0.5, and durations of 0.2 and 0.1 seconds.
TEST(DiarizationSettings, DefaultsAndRanges) {
  DiarizerKey key;
  ASSERT_EQ(error_of(Json::object(), key), kAccepted);
  EXPECT_EQ(key.num_speakers, -1);
  EXPECT_FLOAT_EQ(key.threshold, 0.5f);
  EXPECT_FLOAT_EQ(key.min_duration_on, 0.2f);
  EXPECT_FLOAT_EQ(key.min_duration_off, 0.1f);

  struct Case {
    Json payload;
    std::string error;
  };
  const std::string count = "Invalid speaker count";
  const std::string range = "Invalid speaker segmentation settings";
  // Accepted counts are -1 or integral values from 1 to 100, including 2.0 and true. The threshold
  // must lie in [0, 1] after rounding to float, so 1.00000001 becomes 1. Durations must lie in [0,
  // 600]. Strings and null are not numbers.
  const std::vector<Case> cases{
      {{{"num_speakers", -1}}, kAccepted},
      {{{"num_speakers", 1}}, kAccepted},
      {{{"num_speakers", 100}}, kAccepted},
      {{{"num_speakers", 2.0}}, kAccepted},
      {{{"num_speakers", true}}, kAccepted},  // reads as 1
      {{{"num_speakers", 0}}, count},
      {{{"num_speakers", 101}}, count},
      {{{"num_speakers", 2.5}}, count},
      {{{"num_speakers", -2}}, count},
      {{{"num_speakers", -1.5}}, count},
      {{{"num_speakers", "2"}}, "Expected a finite number"},
      {{{"threshold", 0}}, kAccepted},
      {{{"threshold", 1}}, kAccepted},
      {{{"threshold", -0.1}}, range},
      {{{"threshold", 1.1}}, range},
      {{{"threshold", 1.00000001}}, kAccepted},  // 1 in single precision
      {{{"min_duration_on", 0}}, kAccepted},
      {{{"min_duration_on", 600}}, kAccepted},
      {{{"min_duration_on", 600.5}}, range},
      {{{"min_duration_on", -0.01}}, range},
      {{{"min_duration_off", 600}}, kAccepted},
      {{{"min_duration_off", 601}}, range},
      {{{"min_duration_off", nullptr}}, "Expected a finite number"},
      // the count is checked before the other settings
      {{{"num_speakers", 0}, {"threshold", 2}}, count},
  };
  for (const auto& c : cases) {
    // A fresh key per case, so no earlier case's values can leak in.
    DiarizerKey k;
    EXPECT_EQ(error_of(c.payload, k), c.error) << c.payload.dump();
  }

  DiarizerKey set;
  ASSERT_EQ(error_of({{"num_speakers", 3}, {"threshold", 0.25}, {"min_duration_on", 1.5},
                      {"min_duration_off", 0.3}},
                     set),
            kAccepted);
  EXPECT_EQ(set.num_speakers, 3);
  EXPECT_EQ(set.threshold, 0.25f);
  EXPECT_EQ(set.min_duration_on, 1.5f);
  EXPECT_EQ(set.min_duration_off, 0.3f);
}

// Changing any one of the six fields, one at a time, must make the keys unequal.
TEST(DiarizationSettings, KeysCompareAllSixValues) {
  const DiarizerKey base{"/s.onnx", "/e.onnx", -1, 0.5f, 0.2f, 0.1f};
  DiarizerKey same = base;
  EXPECT_EQ(base, same);
  for (int field = 0; field < 6; ++field) {
    DiarizerKey other = base;
    switch (field) {
      case 0: other.segmentation_path += "x"; break;
      case 1: other.embedding_path += "x"; break;
      case 2: other.num_speakers = 2; break;
      case 3: other.threshold = 0.6f; break;
      case 4: other.min_duration_on = 0.3f; break;
      case 5: other.min_duration_off = 0.2f; break;
    }
    EXPECT_FALSE(base == other) << field;
  }
}

// The conversion is done in float, multiplying by 1000 and rounding halves away from zero. For
// example, 0.0025f gives 3 and 599.9996f gives 600000.
TEST(DiarizationMs, SecondsAreRoundedInSinglePrecisionHalvesAwayFromZero) {
  struct Case {
    float seconds;
    int64_t ms;
  };
  for (const Case c : {Case{1.5f, 1500}, Case{2.25f, 2250}, Case{0.0015f, 2}, Case{0.0f, 0},
                       Case{0.0004f, 0}, Case{0.0025f, 3}, Case{123.4567f, 123457},
                       Case{599.9996f, 600000}}) {
    EXPECT_EQ(diarization_ms(c.seconds), c.ms) << c.seconds;
  }
}

}  // namespace
}  // namespace murlex::engine
