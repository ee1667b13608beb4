// The voice-activity stream against a scripted detector: windows, pending samples, padding, the
// speech-start estimate, the watermark, cutting at the received count, and the "vad.*" handlers'
// checks and state rules.
#include <deque>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "engine_failure_text.h"
#include "vad_detector.h"
#include "vad_handlers.h"
#include "vad_segmenter.h"

namespace murlex::engine {
namespace {

// A finished segment's first sample index and its samples.
struct ScriptedSegment {
  int64_t start;
  std::vector<float> samples;
};

// Detection state and finished segments follow a script keyed by the number of windows accepted.
class ScriptedDetector : public VoiceDetector {
 public:
  // Key for segments that are released only on flush, not after a window count.
  static constexpr int kOnFlush = -1;

  std::vector<bool> speech;                        // state after window i (0-based); then silence
  std::multimap<int, ScriptedSegment> finishes;    // windows accepted (or kOnFlush) -> segment
  std::vector<std::vector<float>> windows;         // what the detector was given
  int flushes = 0;
  int resets = 0;

  // Keeps a copy of each window, takes the speech state from the script (silence once the script
  // runs out), and releases the segments keyed by the new window count; a segment keyed 14 appears
  // after the 14th window.
  void accept_window(const float* samples) override {
    windows.emplace_back(samples, samples + kVadWindow);
    const size_t k = windows.size();
    state_ = k - 1 < speech.size() && speech[k - 1];
    release(static_cast<int>(k));
  }
  bool detected() const override { return state_; }
  // Hands the oldest queued segment to use and removes it; false once the queue is empty, so
  // callers loop until false.
  bool take_front(const std::function<void(int64_t, std::span<const float>)>& use) override {
    if (queue_.empty()) return false;
    const ScriptedSegment segment = queue_.front();
    use(segment.start, segment.samples);
    queue_.pop_front();
    return true;
  }
  // Ends speech and releases the segments scripted for flush.
  void flush() override {
    ++flushes;
    state_ = false;
    release(kOnFlush);
  }
  // Drops queued segments but leaves the window log and the unreleased script.
  void reset() override {
    ++resets;
    state_ = false;
    queue_.clear();
  }

 private:
  // Moves each matching entry to the queue in insertion order, then erases them so each is
  // released once.
  void release(int key) {
    auto [first, last] = finishes.equal_range(key);
    for (auto it = first; it != last; ++it) queue_.push_back(it->second);
    finishes.erase(first, last);
  }

  bool state_ = false;
  std::deque<ScriptedSegment> queue_;
};

// Values repeat every 100 samples, running from `from` up to `from` plus 0.0099.
std::vector<float> ramp(size_t n, float from = 0.001f) {
  std::vector<float> samples(n);
  for (size_t i = 0; i < n; ++i) samples[i] = from + 0.0001f * static_cast<float>(i % 100);
  return samples;
}

// A stream whose minimum speech and window overlap are both in samples.
VadStream stream_with(int32_t overlap, int64_t min_speech) {
  VadStream stream;
  stream.begin(min_speech);
  stream.configure(overlap);
  return stream;
}

// Windows hold 512 samples. After 100 samples none runs and 100 wait. At 1000, one window runs and
// 488 wait. At 1024, two have run and none waits.
TEST(VadStream, CompleteWindowsRunAndTheRemainderWaits) {
  ScriptedDetector detector;
  VadStream stream = stream_with(64, 4000);
  const std::vector<float> audio = ramp(1024);

  EXPECT_EQ(stream.feed(detector, std::span(audio).first(100)), Json::array());
  EXPECT_EQ(detector.windows.size(), 0u);
  EXPECT_EQ(stream.pending(), 100u);

  // received counts samples given and fed counts samples passed to the detector.
  stream.feed(detector, std::span(audio).subspan(100, 900));  // 1,000 received in all
  EXPECT_EQ(detector.windows.size(), 1u);
  EXPECT_EQ(stream.pending(), 488u);

  stream.feed(detector, std::span(audio).subspan(1000, 24));
  EXPECT_EQ(detector.windows.size(), 2u);
  EXPECT_EQ(stream.pending(), 0u);
  EXPECT_EQ(stream.received(), 1024);
  EXPECT_EQ(stream.fed(), 1024);
  // The windows are the audio in order, whichever request each sample came in.
  EXPECT_EQ(detector.windows[0], std::vector<float>(audio.begin(), audio.begin() + 512));
  EXPECT_EQ(detector.windows[1], std::vector<float>(audio.begin() + 512, audio.end()));
}

// Flush pads the waiting tail with zeros to a full window. With overlap 64 it also runs one
// all-zero window, and with overlap 0 it does not. fed counts the padding, but received stays 100.
TEST(VadStream, FlushPadsThePendingTailAndAddsOneSilentWindowWithOverlap) {
  struct Case {
    int32_t overlap;
    size_t windows_after_flush;
  };
  for (const Case c : {Case{64, 2}, Case{0, 1}}) {
    SCOPED_TRACE(c.overlap);
    ScriptedDetector detector;
    VadStream stream = stream_with(c.overlap, 4000);
    const std::vector<float> audio = ramp(100, 0.5f);
    stream.feed(detector, audio);
    stream.flush(detector);

    ASSERT_EQ(detector.windows.size(), c.windows_after_flush);
    std::vector<float> padded(audio);
    padded.resize(kVadWindow, 0.0f);
    EXPECT_EQ(detector.windows[0], padded);
    if (c.windows_after_flush == 2) {
      EXPECT_EQ(detector.windows[1], std::vector<float>(512, 0.0f));
    }
    EXPECT_EQ(detector.flushes, 1);
    EXPECT_EQ(stream.received(), 100);
    EXPECT_EQ(stream.fed(), static_cast<int64_t>(512 * c.windows_after_flush));
    EXPECT_EQ(stream.pending(), 0u);
    EXPECT_TRUE(stream.flushed());

    // A second flush only flushes and drains again.
    stream.flush(detector);
    EXPECT_EQ(detector.windows.size(), c.windows_after_flush);
    EXPECT_EQ(detector.flushes, 2);
  }
}

TEST(VadStream, SpeechStartEstimateFollowsOverlapAndMinimumSpeech) {
  // Speech first detected in the tenth window (F = 5120) with M = 4000.
  struct Case {
    int32_t overlap;
    int64_t min_speech;
    int64_t start;
  };
  for (const Case c : {Case{64, 4000, 0},      // E = 5120 - 1664 - 4000 = -544 -> W = 0
                       Case{0, 4000, 96},      // E = 5120 - 1024 - 4000
                       Case{64, 0, 3456},      // E = 5120 - 1664
                       Case{0, 0, 4096}}) {
    SCOPED_TRACE(testing::Message() << c.overlap << " " << c.min_speech);
    ScriptedDetector detector;
    // Windows 1 to 9 are silent and 10 to 12 are speech; after the script runs out, windows are
    // silent.
    detector.speech.assign(9, false);
    detector.speech.resize(12, true);
    VadStream stream = stream_with(c.overlap, c.min_speech);
    const std::vector<float> audio = ramp(512 * 9);
    stream.feed(detector, audio);
    EXPECT_EQ(stream.speech_start(), -1);
    stream.feed(detector, ramp(512));
    EXPECT_EQ(stream.speech_start(), c.start);
    stream.feed(detector, ramp(512));  // speech goes on: nothing changes
    EXPECT_EQ(stream.speech_start(), c.start);
    // 1024 samples are windows 13 and 14, both silent.
    stream.feed(detector, ramp(1024));  // speech ends: no start known
    EXPECT_EQ(stream.speech_start(), -1);
  }
}

// Windows 1 to 12 are speech and 13 to 15 silence, then speech through 20.
TEST(VadStream, WatermarkKeepsANewSpeechStartAfterTheLastSegmentAndTheSilence) {
  ScriptedDetector detector;
  VadStream stream = stream_with(64, 4000);
  // Windows 1-12 speech, a segment [0, 8000) finished after window 14, speech again from window 16.
  detector.speech.assign(12, true);
  detector.speech.resize(15, false);
  detector.speech.resize(20, true);
  // This segment is released after window 14, and its end at 8000 becomes the watermark.
  detector.finishes.emplace(14, ScriptedSegment{0, ramp(8000)});
  stream.feed(detector, ramp(512 * 14));
  EXPECT_EQ(stream.watermark(), 8000);
  // 5664 is the 1664-sample lookback for overlap 64 plus the 4000 minimum.
  stream.feed(detector, ramp(512));  // silence goes on: E = 7680 - 5664 = 2016 < W
  EXPECT_EQ(stream.watermark(), 8000);
  stream.feed(detector, ramp(512));  // speech: E = 8192 - 5664 = 2528, held at W
  EXPECT_EQ(stream.speech_start(), 8000);

  // Long silence raises the watermark to the estimate itself.
  ScriptedDetector quiet;
  VadStream silent = stream_with(0, 0);
  silent.feed(quiet, ramp(512 * 20));
  EXPECT_EQ(silent.watermark(), 512 * 20 - 1024);
  quiet.speech.assign(21, false);
  quiet.speech[20] = true;
  // Speech in window 21 gives 10752 minus 1024, above the watermark, so it is used as is.
  silent.feed(quiet, ramp(512));
  EXPECT_EQ(silent.speech_start(), 512 * 21 - 1024);
}

// The first flushed segment spans 512 to 1536 but only 1000 samples were received, so it is cut to
// 488 samples. It runs from 32 ms to 62.5 ms at 16 samples per ms. The second starts at 1100, past
// what was received, so it is only padding and is dropped.
TEST(VadStream, SegmentsAreCutAtTheReceivedCountAndPaddingOnlySegmentsDropped) {
  ScriptedDetector detector;
  VadStream stream = stream_with(64, 4000);
  std::vector<float> tail(1024, 0.25f);
  detector.finishes.emplace(ScriptedDetector::kOnFlush, ScriptedSegment{512, tail});
  detector.finishes.emplace(ScriptedDetector::kOnFlush,
                            ScriptedSegment{1100, std::vector<float>(200, 0.25f)});
  stream.feed(detector, ramp(1000));
  const Json segments = stream.flush(detector);

  ASSERT_EQ(segments.size(), 1u);
  EXPECT_EQ(segments[0]["start_ms"], 32.0);
  EXPECT_EQ(segments[0]["end_ms"], 62.5);  // cut at R = 1000
  EXPECT_TRUE(segments[0]["start_ms"].is_number_float());
  const std::vector<uint8_t> pcm = base64_decode(segments[0]["pcm"].get<std::string>());
  ASSERT_EQ(pcm.size(), 2u * 488);
  EXPECT_EQ(pcm[0], 0x00);
  // 0.25 times 32768 is 8192, stored little-endian.
  EXPECT_EQ(pcm[1], 0x20);  // 0.25 -> 8192
  // The dropped segment still moved the watermark to its end.
  EXPECT_EQ(stream.watermark(), 1300);
  EXPECT_EQ(stream.speech_start(), -1);
}

// Two segments released after window 2 must come back from the feed that ran window 2, in release
// order; 16008 samples is 1000.5 ms.
TEST(VadStream, SegmentsAreReturnedByTheRequestThatFinishedThem) {
  ScriptedDetector detector;
  VadStream stream = stream_with(64, 4000);
  detector.finishes.emplace(2, ScriptedSegment{16008, ramp(16)});
  detector.finishes.emplace(2, ScriptedSegment{16024, ramp(32)});
  EXPECT_EQ(stream.feed(detector, ramp(512)), Json::array());
  const Json segments = stream.feed(detector, ramp(40000));
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0]["start_ms"], 1000.5);
  EXPECT_EQ(segments[0]["end_ms"], 1001.5);
  EXPECT_EQ(segments[1]["start_ms"], 1001.5);
  EXPECT_EQ(segments[1]["end_ms"], 1003.5);
  // Segments are returned once; later feeds with nothing released give an empty array.
  EXPECT_EQ(stream.feed(detector, ramp(512)), Json::array());
}

// restart() clears the counters, the watermark and the flushed mark, but keeps the minimum speech
// and overlap.
TEST(VadStream, RestartKeepsSettingsButBeginsANewTimeline) {
  ScriptedDetector detector;
  VadStream stream = stream_with(0, 1600);
  stream.feed(detector, ramp(700));
  stream.flush(detector);
  stream.restart();
  EXPECT_FALSE(stream.flushed());
  EXPECT_EQ(stream.received(), 0);
  EXPECT_EQ(stream.fed(), 0);
  EXPECT_EQ(stream.watermark(), 0);
  EXPECT_EQ(stream.pending(), 0u);
  EXPECT_EQ(stream.min_speech_samples(), 1600);
  EXPECT_EQ(stream.window_overlap(), 0);
}

// Samples scale by 32768, round halves away from zero and clamp to the 16-bit range. So 1.0 clamps
// to 32767 and 0.5/32768 rounds to 1.
TEST(VadPcm, SamplesBecomeNearestSixteenBitValues) {
  const std::vector<float> samples{1.0f, -1.0f, 0.5f / 32768, -0.5f / 32768, 2.0f, -3.0f, 0.0f};
  const std::vector<uint8_t> bytes = base64_decode(encode_pcm16(samples));
  ASSERT_EQ(bytes.size(), 14u);
  // Reassembles each little-endian pair as a signed 16-bit value.
  auto value = [&](size_t i) { return static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); };
  EXPECT_EQ(value(0), 32767);
  EXPECT_EQ(value(1), -32768);
  EXPECT_EQ(value(2), 1);   // halves away from zero
  EXPECT_EQ(value(3), -1);
  EXPECT_EQ(value(4), 32767);
  EXPECT_EQ(value(5), -32768);
  EXPECT_EQ(value(6), 0);
  // Re-encoding the decoded bytes must give the identical base64 text.
  EXPECT_EQ(encode_pcm16(samples), base64_encode(bytes));  // canonical
}

// The settings pass through unchanged. The window is 512 samples at 16000 Hz, on one CPU thread
// with debug off and no ten_vad model. The buffer is expected at 22.5 seconds for these settings.
TEST(SileroConfig, CarriesTheSettingsWithAFixedWindowRateThreadAndBuffer) {
  const SileroSettings settings{.model = "/m/silero.onnx",
                                .threshold = 0.3f,
                                .min_silence_duration = 0.2f,
                                .min_speech_duration = 0.1f,
                                .max_speech_duration = 12.5f};
  const SileroConfig config = silero_config(settings);
  const auto& silero = config.model.silero_vad;
  EXPECT_STREQ(silero.model, "/m/silero.onnx");
  EXPECT_EQ(silero.threshold, 0.3f);
  EXPECT_EQ(silero.min_silence_duration, 0.2f);
  EXPECT_EQ(silero.min_speech_duration, 0.1f);
  EXPECT_EQ(silero.max_speech_duration, 12.5f);
  EXPECT_EQ(silero.window_size, 512);
  EXPECT_EQ(config.model.sample_rate, 16000);
  EXPECT_EQ(config.model.num_threads, 1);
  EXPECT_STREQ(config.model.provider, "cpu");
  EXPECT_EQ(config.model.debug, 0);
  EXPECT_EQ(config.model.ten_vad.model, nullptr);
  EXPECT_EQ(config.buffer_seconds, 22.5f);
}

// ---- the protocol methods over a scripted detector

std::string existing_file() { return std::filesystem::canonical("/proc/self/exe").string(); }

// samples zero-valued 16-bit samples, as base64.
std::string pcm_of(size_t samples) {
  return base64_encode(std::vector<uint8_t>(samples * 2, 0));
}

// The creation hook counts creations, records the settings and keeps a raw pointer to the scripted
// detector. That pointer lets tests script it after ownership passes to the state.
struct VadHandlers : testing::Test {
  VadState state;
  int creations = 0;
  ScriptedDetector* last = nullptr;
  SileroSettings last_settings;

  void SetUp() override {
    state.create = [this](const SileroSettings& settings) -> std::unique_ptr<VoiceDetector> {
      ++creations;
      last_settings = settings;
      auto detector = std::make_unique<ScriptedDetector>();
      last = detector.get();
      return detector;
    };
  }
  // The path must name a real file, so the test executable stands in for the model.
  Json load(Json extra = Json::object()) {
    Json payload = {{"path", existing_file()}};
    payload.update(extra);
    return vad_load(state, payload);
  }
};

// Feed, flush and reset are each refused until a detector is loaded.
TEST_F(VadHandlers, EveryMethodButLoadNeedsADetector) {
  EXPECT_EQ(failure_of([&] { vad_feed(state, {{"pcm", pcm_of(10)}}); }), "Load VAD first");
  EXPECT_EQ(failure_of([&] { vad_flush(state, Json::object()); }), "Load VAD first");
  EXPECT_EQ(failure_of([&] { vad_reset(state, Json::object()); }), "Load VAD first");
}

TEST_F(VadHandlers, SettingsAreCheckedInSinglePrecisionBeforeAnythingIsCreated) {
  struct Case {
    Json settings;
    bool valid;
  };
  // Checked as float: the threshold must be strictly between 0 and 1, and the minimum silence must
  // be above 0. The minimum speech must be 0 or more, and the maximum speech above 0 and at most
  // 600. An invalid case makes no creation.
  const std::vector<Case> cases{
      {{{"threshold", 1}}, false},
      {{{"threshold", 0}}, false},
      {{{"threshold", 0.999}}, true},
      {{{"min_silence_duration", 0}}, false},
      {{{"min_silence_duration", 600}}, true},
      {{{"min_speech_duration", 0}}, true},
      {{{"min_speech_duration", -0.01}}, false},
      {{{"max_speech_duration", 600}}, true},
      {{{"max_speech_duration", 600.1}}, false},
      {{{"max_speech_duration", 600.00001}}, true},  // rounds to 600 in single precision
      {{{"max_speech_duration", 0}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings.dump());
    const int before = creations;
    const std::string error = failure_of([&] { load(c.settings); });
    EXPECT_EQ(error, c.valid ? "<no error>" : "Invalid VAD settings");
    EXPECT_EQ(creations - before, c.valid ? 1 : 0);
  }
  // A string where a number is expected is refused.
  EXPECT_EQ(failure_of([&] { load({{"threshold", "0.5"}}); }), "Expected a finite number");
  EXPECT_EQ(failure_of([&] { vad_load(state, {{"path", "/no/such/silero.onnx"}}); }),
            "Model file not installed: /no/such/silero.onnx");
}

TEST_F(VadHandlers, LoadPassesTheSettingsAndBeginsAStream) {
  load({{"threshold", 0.3}, {"min_silence_duration", 0.2}, {"min_speech_duration", 0.1},
        {"max_speech_duration", 12}, {"window_overlap", 0}});
  EXPECT_FLOAT_EQ(last_settings.threshold, 0.3f);
  EXPECT_FLOAT_EQ(last_settings.min_silence_duration, 0.2f);
  EXPECT_FLOAT_EQ(last_settings.min_speech_duration, 0.1f);
  EXPECT_FLOAT_EQ(last_settings.max_speech_duration, 12.0f);
  EXPECT_EQ(last_settings.model, existing_file());
  // 0.1 seconds at 16 kHz is 1600 samples.
  EXPECT_EQ(state.stream.min_speech_samples(), 1600);
  EXPECT_EQ(state.stream.window_overlap(), 0);
}

// The overlap is checked after creation. So a bad overlap still installs the new detector and
// restarts the stream with the new minimum speech: 0.5 s is 8000 samples. The old overlap of 64
// and the flushed mark stay, so feeds remain refused until reset.
TEST_F(VadHandlers, ABadOverlapLeavesTheNewDetectorLoadedAndKeepsTheOldOverlapAndFlushedMark) {
  load();
  vad_feed(state, {{"pcm", pcm_of(600)}});
  vad_flush(state, Json::object());
  EXPECT_EQ(creations, 1);

  EXPECT_EQ(failure_of([&] { load({{"window_overlap", 32}, {"min_speech_duration", 0.5}}); }),
            "Invalid Silero window overlap");
  EXPECT_EQ(creations, 2);
  EXPECT_EQ(state.detector.get(), last);
  EXPECT_EQ(state.stream.received(), 0);  // the stream restarted
  EXPECT_EQ(state.stream.min_speech_samples(), 8000);
  EXPECT_EQ(state.stream.window_overlap(), 64);
  EXPECT_TRUE(state.stream.flushed());
  EXPECT_EQ(failure_of([&] { vad_feed(state, {{"pcm", pcm_of(10)}}); }),
            "Reset VAD after flushing its tail");
}

// Errors found before creation leave the old detector and its stream as they were. 600 samples
// mean one 512-sample window fed and 88 waiting.
TEST_F(VadHandlers, ALoadRefusedBeforeCreationKeepsTheDetectorAndItsStream) {
  load();
  vad_feed(state, {{"pcm", pcm_of(600)}});
  const VoiceDetector* loaded = state.detector.get();
  for (const Json& bad : {Json{{"threshold", 0}}, Json{{"max_speech_duration", "20"}},
                          Json{{"path", "/no/such/silero.onnx"}}}) {
    EXPECT_NE(failure_of([&] { load(bad); }), "<no error>") << bad.dump();
  }
  EXPECT_EQ(creations, 1);
  EXPECT_EQ(state.detector.get(), loaded);
  EXPECT_EQ(state.stream.received(), 600);
  EXPECT_EQ(state.stream.pending(), 88u);
  EXPECT_EQ(state.stream.fed(), 512);
}

// A creation that returns null fails the load and leaves no detector, so later calls need a new
// load.
TEST_F(VadHandlers, AFailedCreationLeavesNoDetector) {
  load();
  state.create = [](const SileroSettings&) { return std::unique_ptr<VoiceDetector>(); };
  EXPECT_EQ(failure_of([&] { load(); }), "Could not load VAD");
  EXPECT_EQ(state.detector, nullptr);
  EXPECT_EQ(failure_of([&] { vad_flush(state, Json::object()); }), "Load VAD first");
}

// After a flush, feeds are refused. A second flush returns no segments and runs no window. The two
// windows are the padded tail and the overlap window. A reset allows feeding again.
TEST_F(VadHandlers, FlushedStreamsRefuseFeedsUntilReset) {
  load();
  vad_feed(state, {{"pcm", pcm_of(100)}});
  vad_flush(state, Json::object());
  EXPECT_EQ(failure_of([&] { vad_feed(state, {{"pcm", pcm_of(100)}}); }),
            "Reset VAD after flushing its tail");
  EXPECT_EQ(vad_flush(state, Json::object()), Json::array());
  EXPECT_EQ(last->windows.size(), 2u);  // no padding on the second flush

  EXPECT_EQ(vad_reset(state, Json::object()), Json::object());
  EXPECT_EQ(last->resets, 1);
  EXPECT_EQ(vad_feed(state, {{"pcm", pcm_of(100)}}), Json::array());
}

// A bad base64 text and a sample rate other than 16000 are both refused before any sample reaches
// the stream.
TEST_F(VadHandlers, ARejectedFeedChangesNothing) {
  load();
  vad_feed(state, {{"pcm", pcm_of(600)}});
  EXPECT_EQ(failure_of([&] { vad_feed(state, {{"pcm", "AAA"}}); }), "Invalid or oversized PCM");
  EXPECT_EQ(failure_of([&] { vad_feed(state, {{"pcm", pcm_of(10)}, {"sample_rate", 8000}}); }),
            "Expected 16 kHz mono PCM16");
  EXPECT_EQ(state.stream.received(), 600);
  EXPECT_EQ(state.stream.pending(), 88u);
  EXPECT_EQ(last->windows.size(), 1u);
}

// with_state turns the plain segment array into an object with the segments, the speech flag and
// the estimated start. Speech begins in window 4, after 2048 samples. With overlap and minimum
// speech both 0, the start is 2048 minus 1024.
TEST_F(VadHandlers, WithStateReportsSpeechAndItsStart) {
  load({{"window_overlap", 0}, {"min_speech_duration", 0}});
  last->speech.assign(3, false);
  last->speech.resize(10, true);
  const Json quiet = vad_feed(state, {{"pcm", pcm_of(512)}, {"with_state", true}});
  EXPECT_EQ(quiet, (Json{{"current_segment_start", -1},
                         {"segments", Json::array()},
                         {"speech_detected", false}}));
  const Json speaking = vad_feed(state, {{"pcm", pcm_of(512 * 4)}, {"with_state", true}});
  EXPECT_EQ(speaking["speech_detected"], true);
  EXPECT_EQ(speaking["current_segment_start"], 512 * 4 - 1024);
  // Only a JSON true asks for the state.
  EXPECT_TRUE(vad_feed(state, {{"pcm", pcm_of(512)}, {"with_state", 1}}).is_array());
  // After a flush, speech has ended and no start is known.
  const Json flushed = vad_flush(state, {{"with_state", true}});
  EXPECT_EQ(flushed["current_segment_start"], -1);
  EXPECT_EQ(flushed["speech_detected"], false);
}

}  // namespace
}  // namespace murlex::engine
