#include "llama_utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace murlex::engine {
namespace {

struct Utf8Case {
  std::string bytes;
  bool well_formed;
};

TEST(LlamaUtf8, WellFormedFollowsTheByteRanges) {
  const Utf8Case cases[] = {
      {"", true},
      {"plain ascii\n", true},
      {"\xC2\x80", true},                    // lowest 2-byte lead
      {"\xDF\xBF", true},
      {"\xC1\xBF", false},                   // overlong lead
      {"\xC0\x80", false},
      {"\xE0\xA0\x80", true},                // E0 needs A0..BF
      {"\xE0\x9F\xBF", false},
      {"\xED\x9F\xBF", true},                // ED needs 80..9F (no surrogates)
      {"\xED\xA0\x80", false},
      {"\xE2\x82\xAC", true},                // euro sign
      {"\xF0\x90\x80\x80", true},            // F0 needs 90..BF
      {"\xF0\x8F\xBF\xBF", false},
      {"\xF4\x8F\xBF\xBF", true},            // F4 needs 80..8F (U+10FFFF at most)
      {"\xF4\x90\x80\x80", false},
      {"\xF5\x80\x80\x80", false},
      {"\xFF", false},
      {"\x80", false},                       // lone continuation byte
      {"a\xE2\x82", false},                  // cut off by the end
      {"\xF0\x9F\x98", false},
      {"\xE2\x28\xA1", false},               // bad continuation
      {"x\xE2\x82\xACy\xF0\x9F\x98\x80z", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_well_formed_utf8(c.bytes), c.well_formed) << testing::PrintToString(c.bytes);
  }
}

TEST(LlamaUtf8, FinalTextDropsOnlyAnIncompleteTail) {
  const std::pair<std::string, std::string> cases[] = {
      {"Price: \xE2\x82\xAC", "Price: \xE2\x82\xAC"},        // complete: unchanged
      {"Price: \xE2\x82", "Price: "},                        // first two bytes of three
      {"Price: \xE2", "Price: "},
      {"ok\xF0\x9F\x98", "ok"},                              // three bytes of four
      {"\xE2\x82", ""},                                      // nothing but the cut character
      {"ab\x80" "cde", ""},                                  // damage further in: nothing heals it
      {"a\x80" "bc", "a"},                                   // ... unless the cut reaches it
      {"\xC3", ""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(without_incomplete_utf8_tail(text), expected) << testing::PrintToString(text);
  }
}

TEST(LlamaUtf8, TrackerFollowsAGrowingText) {
  // The euro sign arriving one byte at a time, then a broken byte that never heals.
  const std::pair<std::string, bool> steps[] = {
      {"Price: ", true}, {"\xE2", false}, {"\x82", false}, {"\xAC", true},
      {" each", true},   {"\xFF", false}, {"more", false},
  };
  Utf8Tracker tracker;
  std::string text;
  for (const auto& [piece, well_formed] : steps) {
    text += piece;
    EXPECT_EQ(tracker.well_formed(text), well_formed) << testing::PrintToString(text);
  }
  // a stop string cut the broken part off
  text = "Price: ";
  tracker.reset();
  EXPECT_TRUE(tracker.well_formed(text));
}

TEST(LlamaUtf8, CommonPrefixEndsOnACharacterBoundary) {
  struct Case {
    std::string before, after;
    size_t prefix;
  } cases[] = {
      {"", "abc", 0},
      {"ab", "abc", 2},                           // grown
      {"abc", "abc", 3},                          // unchanged
      {"Done EN", "Done ", 5},                    // cut back
      {"x\xC3\xA9", "x\xC3\xAA", 1},              // differing in a 2-byte character's last byte
      {"\xE2\x82\xAC" "1", "\xE2\x82\xAC" "2", 3},  // after a whole euro sign
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", 0},  // inside one emoji
      {"abc", "xyz", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_common_prefix(c.before, c.after), c.prefix)
        << testing::PrintToString(c.before) << " -> " << testing::PrintToString(c.after);
  }
}

}  // namespace
}  // namespace murlex::engine
