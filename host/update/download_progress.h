// Progress of an installer download as the main window sees it: the payload of
// "update.download-progress", and the throttle that lets at most one through per interval (plus
// the one at completion when the size is known).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace murlex::update {

using Clock = std::chrono::steady_clock;

// {"transferred", "total" (or null), "percent", "bytesPerSecond" (or null)}.
nlohmann::json progress_payload(std::uint64_t transferred, std::optional<std::uint64_t> total,
                                Clock::duration elapsed);

class ProgressThrottle {
 public:
  ProgressThrottle(Clock::time_point start, std::chrono::milliseconds interval)
      : start_(start), last_(start), interval_(interval) {}

  // After a chunk was added: the payload to emit now, or nothing.
  std::optional<nlohmann::json> after_chunk(Clock::time_point now, std::uint64_t transferred,
                                            std::optional<std::uint64_t> total);

 private:
  Clock::time_point start_, last_;
  std::chrono::milliseconds interval_;
};

}  // namespace murlex::update
