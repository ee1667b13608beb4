/*
 * Builds the progress JSON from byte counts and elapsed time, and gates how often it goes out.
 * ProgressThrottle keeps the download's start and the time of its last emission. after_chunk
 * returns a payload only when the interval has passed since then or the known total is reached.
 */
#include "download_progress.h"

#include <algorithm>
#include <cmath>

namespace murlex::update {

nlohmann::json progress_payload(std::uint64_t transferred, std::optional<std::uint64_t> total,
                                Clock::duration elapsed) {
  double percent = 0.0;
  if (total && *total > 0) percent = static_cast<double>(transferred) * 100.0 / static_cast<double>(*total);
  // Elapsed is floored at one millisecond, so 1000 bytes at zero elapsed give 1,000,000 bytes per
  // second rather than a division by zero.
  double seconds = std::max(std::chrono::duration<double>(elapsed).count(), 0.001);
  double rate = static_cast<double>(transferred) / seconds;
  return {
      {"transferred", transferred},
      {"total", total ? nlohmann::json(*total) : nlohmann::json(nullptr)},
      {"percent", percent},
      {"bytesPerSecond", std::isfinite(rate) ? nlohmann::json(rate) : nlohmann::json(nullptr)},
  };
}

std::optional<nlohmann::json> ProgressThrottle::after_chunk(Clock::time_point now,
                                                            std::uint64_t transferred,
                                                            std::optional<std::uint64_t> total) {
  // last_ starts at start_ and moves only on an emission. With a 250 ms interval and chunks at
  // 100, 200 and 300 ms, only the 300 ms chunk emits, unless an earlier one completes a known
  // total.
  bool due = now - last_ >= interval_;
  bool complete = total && transferred == *total;
  if (!due && !complete) return std::nullopt;
  last_ = now;
  return progress_payload(transferred, total, now - start_);
}

}  // namespace murlex::update
