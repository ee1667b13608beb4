#include "vad_segmenter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace murlex::engine {

void VadStream::begin(int64_t min_speech_samples) {
  pending_.clear();
  received_ = fed_ = watermark_ = 0;
  speech_start_ = -1;
  min_speech_ = min_speech_samples;
}

void VadStream::restart() {
  begin(min_speech_);
  flushed_ = false;
}

void VadStream::configure(int32_t window_overlap) {
  overlap_ = window_overlap;
  flushed_ = false;
}

Json VadStream::feed(VoiceDetector& detector, std::span<const float> samples) {
  Json segments = Json::array();
  received_ += static_cast<int64_t>(samples.size());
  pending_.reserve(kVadWindow);

  // Complete the pending window first, then take whole windows straight from the request, and keep
  // the remainder: the same windows as appending everything to the pending samples, without copying.
  if (!pending_.empty()) {
    const size_t take = std::min(samples.size(), kVadWindow - pending_.size());
    pending_.insert(pending_.end(), samples.begin(), samples.begin() + take);
    samples = samples.subspan(take);
    if (pending_.size() < kVadWindow) return segments;
    window_step(detector, pending_.data(), segments);
    pending_.clear();
  }
  while (samples.size() >= kVadWindow) {
    window_step(detector, samples.data(), segments);
    samples = samples.subspan(kVadWindow);
  }
  pending_.assign(samples.begin(), samples.end());
  return segments;
}

Json VadStream::flush(VoiceDetector& detector) {
  Json segments = Json::array();
  if (!pending_.empty()) {
    pending_.resize(kVadWindow, 0.0f);
    window_step(detector, pending_.data(), segments);
    pending_.clear();
  }
  if (overlap_ != 0 && !flushed_) {
    static const std::array<float, kVadWindow> silence{};
    window_step(detector, silence.data(), segments);
  }
  detector.flush();
  drain(detector, segments);
  speech_start_ = -1;
  flushed_ = true;
  return segments;
}

void VadStream::window_step(VoiceDetector& detector, const float* window, Json& segments) {
  const bool before = detector.detected();
  detector.accept_window(window);
  fed_ += kVadWindow;
  const bool after = detector.detected();

  // Where speech that was just detected probably began: the detector reports speech only after the
  // minimum speech length and its own look-back of windows.
  const int64_t estimate =
      fed_ - (2 * overlap_ + 1024) - (overlap_ != 0 ? kVadWindow : 0) - min_speech_;
  if (after && !before) {
    speech_start_ = std::max(estimate, watermark_);
  } else if (!after) {
    speech_start_ = -1;
    if (!before) watermark_ = std::max(watermark_, estimate);
  }
  drain(detector, segments);
}

void VadStream::drain(VoiceDetector& detector, Json& segments) {
  while (detector.take_front([&](int64_t start, std::span<const float> samples) {
    const int64_t n = static_cast<int64_t>(samples.size());
    watermark_ = start + n;
    // Padding never becomes part of a segment; a segment wholly inside it is dropped.
    const int64_t end = std::min(start + n, received_);
    if (end <= start) return;
    segments.push_back({{"end_ms", static_cast<double>(end) / 16.0},
                        {"pcm", encode_pcm16(samples.first(static_cast<size_t>(end - start)))},
                        {"start_ms", static_cast<double>(start) / 16.0}});
  })) {
  }
}

std::string encode_pcm16(std::span<const float> samples) {
  std::vector<uint8_t> bytes(samples.size() * 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Nearest, halves away from zero: a float times 2^15 is exact in a double, and so is adding
    // one half, so truncating the sum rounds exactly (and costs less than std::round).
    const double scaled = static_cast<double>(samples[i]) * 32768.0;
    const double clamped = std::clamp(scaled + (scaled < 0 ? -0.5 : 0.5), -32768.0, 32767.0);
    const int32_t value = static_cast<int32_t>(clamped);
    bytes[2 * i] = static_cast<uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  }
  return base64_encode(bytes);
}

}  // namespace murlex::engine
