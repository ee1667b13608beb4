#include "vad_detector.h"

#include <cstring>

namespace murlex::engine {

void SileroDetector::accept_window(const float* samples) {
  SherpaOnnxVoiceActivityDetectorAcceptWaveform(handle_.get(), samples, kVadWindow);
}

bool SileroDetector::detected() const {
  return SherpaOnnxVoiceActivityDetectorDetected(handle_.get()) != 0;
}

bool SileroDetector::take_front(const std::function<void(int64_t, std::span<const float>)>& use) {
  if (SherpaOnnxVoiceActivityDetectorEmpty(handle_.get()) != 0) return false;
  {
    SpeechSegmentHandle segment(SherpaOnnxVoiceActivityDetectorFront(handle_.get()));
    if (segment) {
      const size_t n = segment->samples && segment->n > 0 ? static_cast<size_t>(segment->n) : 0;
      use(segment->start, std::span<const float>(segment->samples, n));
    }
  }  // the segment's copy is released before it leaves the queue
  SherpaOnnxVoiceActivityDetectorPop(handle_.get());
  return true;
}

void SileroDetector::flush() { SherpaOnnxVoiceActivityDetectorFlush(handle_.get()); }

void SileroDetector::reset() { SherpaOnnxVoiceActivityDetectorReset(handle_.get()); }

std::unique_ptr<VoiceDetector> create_silero_detector(const SileroSettings& settings) {
  SherpaOnnxVadModelConfig config;
  std::memset(&config, 0, sizeof config);
  config.silero_vad.model = settings.model.c_str();
  config.silero_vad.threshold = settings.threshold;
  config.silero_vad.min_silence_duration = settings.min_silence_duration;
  config.silero_vad.min_speech_duration = settings.min_speech_duration;
  config.silero_vad.window_size = kVadWindow;
  config.silero_vad.max_speech_duration = settings.max_speech_duration;
  config.sample_rate = 16000;
  config.num_threads = 1;
  config.provider = "cpu";
  config.debug = 0;

  VoiceDetectorHandle handle = create_voice_detector(config, settings.max_speech_duration + 10.0f);
  if (!handle) return nullptr;
  return std::make_unique<SileroDetector>(std::move(handle));
}

}  // namespace murlex::engine
