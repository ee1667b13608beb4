// The Silero voice-activity detector of the speech library behind the VoiceDetector interface.
#pragma once

#include <memory>
#include <string>

#include "sherpa_handles.h"
#include "vad_segmenter.h"

namespace murlex::engine {

struct SileroSettings {
  std::string model;
  float threshold = 0.5f;
  float min_silence_duration = 0.5f;   // seconds
  float min_speech_duration = 0.25f;   // seconds
  float max_speech_duration = 20.0f;   // seconds
};

class SileroDetector final : public VoiceDetector {
 public:
  explicit SileroDetector(VoiceDetectorHandle handle) : handle_(std::move(handle)) {}

  void accept_window(const float* samples) override;
  bool detected() const override;
  bool take_front(const std::function<void(int64_t, std::span<const float>)>& use) override;
  void flush() override;
  void reset() override;

 private:
  VoiceDetectorHandle handle_;
};

// What the library is given for `settings`: window 512, 16 kHz, one thread, CPU, debug off, and a
// buffer of max_speech_duration + 10 seconds. The model path points into `settings`.
struct SileroConfig {
  SherpaOnnxVadModelConfig model;
  float buffer_seconds;
};
SileroConfig silero_config(const SileroSettings& settings);

// Creates the detector from silero_config(settings); null when the library returns nothing or
// throws.
std::unique_ptr<VoiceDetector> create_silero_detector(const SileroSettings& settings);

}  // namespace murlex::engine
