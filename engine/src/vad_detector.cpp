/*
 * Adapts the speech library's voice-activity detector to the VoiceDetector interface: each method
 * forwards to the library call on the owned handle. take_front wraps the queue's front segment in
 * a handle, passes its start and samples to the caller, then pops it. silero_config turns
 * SileroSettings into the library's model configuration and buffer length, and
 * create_silero_detector builds a handle from that and gives null when no handle results. The
 * configuration points into the settings' model string, so the settings must outlive its use.
 */
#include "vad_detector.h"

#include <cstring>

namespace murlex::engine {

void SileroDetector::accept_window(const float* samples) {
  // The library is always told kVadWindow samples, so the caller must supply a full window every
  // time.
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
      // A null sample pointer or a count of zero or less becomes an empty span, never a span over
      // no memory.
      const size_t n = segment->samples && segment->n > 0 ? static_cast<size_t>(segment->n) : 0;
      use(segment->start, std::span<const float>(segment->samples, n));
    }
  }  // the segment's copy is released before it leaves the queue
  // Popped even when the wrapped front was null, so each true return shrinks the queue by one and
  // a drain loop ends.
  SherpaOnnxVoiceActivityDetectorPop(handle_.get());
  return true;
}

void SileroDetector::flush() { SherpaOnnxVoiceActivityDetectorFlush(handle_.get()); }

void SileroDetector::reset() { SherpaOnnxVoiceActivityDetectorReset(handle_.get()); }

SileroConfig silero_config(const SileroSettings& settings) {
  SileroConfig config;
  // Zeroing the whole model struct leaves every field not set below, such as other model kinds,
  // null or zero.
  std::memset(&config.model, 0, sizeof config.model);
  auto& silero = config.model.silero_vad;
  silero.model = settings.model.c_str();
  silero.threshold = settings.threshold;
  silero.min_silence_duration = settings.min_silence_duration;
  silero.min_speech_duration = settings.min_speech_duration;
  silero.window_size = kVadWindow;
  silero.max_speech_duration = settings.max_speech_duration;
  config.model.sample_rate = 16000;
  config.model.num_threads = 1;
  config.model.provider = "cpu";
  config.model.debug = 0;
  // Example: the default 20 s maximum gives a 30 s buffer.
  config.buffer_seconds = settings.max_speech_duration + 10.0f;
  return config;
}

std::unique_ptr<VoiceDetector> create_silero_detector(const SileroSettings& settings) {
  const SileroConfig config = silero_config(settings);
  VoiceDetectorHandle handle = create_voice_detector(config.model, config.buffer_seconds);
  if (!handle) return nullptr;
  return std::make_unique<SileroDetector>(std::move(handle));
}

}  // namespace murlex::engine
