/*
 * Tests the download progress throttle and its payload. A ProgressThrottle emits an event only
 * once its interval has passed since the start or since the last event, and it forces one more
 * when a known total is reached. progress_payload derives percent and rate from the bytes and the
 * elapsed time.
 */
#include "download_progress.h"

#include <gtest/gtest.h>

namespace murlex::update {
namespace {

using namespace std::chrono_literals;

TEST(DownloadProgressTest, ThrottlesToOnePer120msPlusTheLastWhenTheSizeIsKnown) {
  const Clock::time_point t0{};
  ProgressThrottle throttle(t0, 120ms);
  struct Step {
    std::chrono::milliseconds at;
    std::uint64_t transferred;
    bool emitted;
  } steps[] = {
      {10ms, 100, false}, {119ms, 200, false}, {120ms, 300, true},  // 120 ms after the start
      {200ms, 400, false}, {239ms, 500, false}, {240ms, 600, true}, // 120 ms after the last event
      {250ms, 1000, true},                                          // complete: forced
  };
  for (const auto& s : steps) {
    // At 250 ms only 10 ms have passed since the 240 ms event, yet 1000 of 1000 bytes forces an
    // event.
    auto p = throttle.after_chunk(t0 + s.at, s.transferred, 1000);
    EXPECT_EQ(p.has_value(), s.emitted) << s.at.count() << " ms";
    if (p) {
      EXPECT_EQ((*p)["transferred"], s.transferred);
    }
  }
}

TEST(DownloadProgressTest, UnknownSizeNeverForcesAnEvent) {
  const Clock::time_point t0{};
  ProgressThrottle throttle(t0, 120ms);
  EXPECT_FALSE(throttle.after_chunk(t0 + 5ms, 1000, std::nullopt));
  auto p = throttle.after_chunk(t0 + 130ms, 2000, std::nullopt);
  ASSERT_TRUE(p);
  EXPECT_TRUE((*p)["total"].is_null());
  // With no total, percent is reported as 0.0 rather than null.
  EXPECT_EQ((*p)["percent"], 0.0);
  // This is 10 ms after the 130 ms event, and with no total nothing forces an event.
  EXPECT_FALSE(throttle.after_chunk(t0 + 140ms, 3000, std::nullopt));
}

TEST(DownloadProgressTest, PayloadFields) {
  // 512 of 2048 bytes is 25 percent, and 512 bytes over 0.5 s is 1024 bytes per second.
  auto p = progress_payload(512, 2048, 500ms);
  EXPECT_EQ(p, (nlohmann::json{{"transferred", 512}, {"total", 2048}, {"percent", 25.0},
                               {"bytesPerSecond", 1024.0}}));
  EXPECT_TRUE(p["percent"].is_number_float());
  // The divisor never drops below a millisecond; a zero total gives 0 percent.
  auto instant = progress_payload(10, 0, 0ms);
  // 10 bytes over the 1 ms floor gives 10000 bytes per second.
  EXPECT_EQ(instant["bytesPerSecond"], 10000.0);
  EXPECT_EQ(instant["percent"], 0.0);
  EXPECT_EQ(instant["total"], 0);
}

}  // namespace
}  // namespace murlex::update
