// The stream side of voice-activity segmentation: cuts the caller's audio into 512-sample windows
// for a detector, tracks where ongoing speech began, and turns the detector's finished segments into
// protocol segments. The detector is an interface so that this state machine can be driven by a
// scripted detector in tests and by the Silero detector in the engine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "payload_readers.h"

namespace murlex::engine {

inline constexpr int32_t kVadWindow = 512;

class VoiceDetector {
 public:
  virtual ~VoiceDetector() = default;
  // One window of kVadWindow samples.
  virtual void accept_window(const float* samples) = 0;
  // Whether the detector is inside speech right now.
  virtual bool detected() const = 0;
  // Hands the oldest finished segment (its first sample index on the detector's timeline and its
  // samples) to `use`, then releases and removes it. False when no segment is finished.
  virtual bool take_front(const std::function<void(int64_t start, std::span<const float>)>& use) = 0;
  // Ends the current speech, so that a segment still open becomes finished.
  virtual void flush() = 0;
  // Forgets everything: a new timeline starts at sample 0.
  virtual void reset() = 0;
};

// Sample counts are on the timeline of the current stream (16,000 per second from the first sample
// after the last load or reset).
class VadStream {
 public:
  // A new stream after a load: pending samples dropped, counters zero, no speech start, and the
  // minimum speech length M of the new settings. The overlap and the flushed mark are left alone.
  void begin(int64_t min_speech_samples);
  // A new stream after "vad.reset": like begin() with M kept, and the flushed mark cleared.
  void restart();
  // The window overlap O (0 or 64) of the last successful load; clears the flushed mark.
  void configure(int32_t window_overlap);

  // Appends audio, runs every complete window and returns the segments finished meanwhile (a JSON
  // array). Samples beyond the last complete window stay pending.
  Json feed(VoiceDetector& detector, std::span<const float> samples);
  // Pads and runs what is pending (plus one window of silence when O is not 0 and the stream was
  // not flushed yet), flushes the detector and returns the segments; then no speech is going on and
  // the stream is marked flushed.
  Json flush(VoiceDetector& detector);

  bool flushed() const { return flushed_; }
  int64_t speech_start() const { return speech_start_; }
  int64_t received() const { return received_; }
  int64_t fed() const { return fed_; }
  int64_t watermark() const { return watermark_; }
  size_t pending() const { return pending_.size(); }
  int64_t min_speech_samples() const { return min_speech_; }
  int32_t window_overlap() const { return overlap_; }

 private:
  void window_step(VoiceDetector& detector, const float* window, Json& segments);
  void drain(VoiceDetector& detector, Json& segments);

  std::vector<float> pending_;   // fewer than kVadWindow between requests
  int64_t received_ = 0;         // R: samples received in this stream (padding excluded)
  int64_t fed_ = 0;              // F: samples given to the detector (padding included)
  int64_t watermark_ = 0;        // W: a new speech start never lies before it
  int64_t speech_start_ = -1;    // S: where the ongoing speech began, -1 when unknown
  int64_t min_speech_ = 4000;    // M
  int32_t overlap_ = 64;         // O
  bool flushed_ = false;
};

// A segment's samples as canonical base64 of 16-bit little-endian PCM (nearest, halves away from
// zero, clamped), the form "asr.decode" accepts.
std::string encode_pcm16(std::span<const float> samples);

}  // namespace murlex::engine
