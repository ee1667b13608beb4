/*
 * Serves the four "vad.*" methods over one VadState shared by all of them. "vad.load" checks the
 * Silero settings, replaces the detector and begins a new stream. "vad.feed" and "vad.flush" push
 * audio through the VadStream and return finished segments, optionally wrapped with the stream's
 * speech state. "vad.reset" clears both the detector and the stream. Every method but load fails
 * with "Load VAD first" until a load has succeeded, and feed is refused after a flush until a
 * reset or a successful load clears the flushed mark.
 */
#include "vad_handlers.h"

namespace murlex::engine {
namespace {

VoiceDetector& loaded_detector(VadState& state) {
  // Thrown before any payload field is read.
  if (!state.detector) throw EngineError("Load VAD first");
  return *state.detector;
}

Json answer(VadState& state, const Json& payload, Json segments) {
  // Without "with_state" the reply is the bare segment array; with it, an object adds the ongoing
  // speech start (-1 when none) and whether the detector is inside speech.
  if (!read_flag(payload, "with_state")) return segments;
  return {{"current_segment_start", state.stream.speech_start()},
          {"segments", std::move(segments)},
          {"speech_detected", state.detector->detected()}};
}

}  // namespace

Json vad_load(VadState& state, const Json& payload) {
  SileroSettings settings;
  settings.model = resolve_model_path(read_string(payload, "path", ""), "");
  settings.threshold = static_cast<float>(read_number(payload, "threshold", 0.5));
  settings.min_silence_duration =
      static_cast<float>(read_number(payload, "min_silence_duration", 0.5));
  settings.min_speech_duration =
      static_cast<float>(read_number(payload, "min_speech_duration", 0.25));
  settings.max_speech_duration =
      static_cast<float>(read_number(payload, "max_speech_duration", 20));
  // Threshold strictly between 0 and 1; silence and maximum speech above 0, minimum speech may be
  // 0; every duration at most 600 seconds.
  const bool valid = settings.threshold > 0 && settings.threshold < 1 &&
                     settings.min_silence_duration > 0 && settings.min_silence_duration <= 600 &&
                     settings.min_speech_duration >= 0 && settings.min_speech_duration <= 600 &&
                     settings.max_speech_duration > 0 && settings.max_speech_duration <= 600;
  if (!valid) throw EngineError("Invalid VAD settings");

  // The old detector goes first, so a failed creation leaves none and later calls fail with "Load
  // VAD first".
  state.detector.reset();
  state.detector = state.create(settings);
  if (!state.detector) throw EngineError("Could not load VAD");
  // Minimum speech in samples at 16 kHz: the default 0.25 s gives 4000.
  state.stream.begin(static_cast<int64_t>(settings.min_speech_duration * 16000.0f));

  // Checked only now: a bad overlap leaves the new detector loaded and its stream begun.
  const double overlap = read_number(payload, "window_overlap", 64);
  if (overlap != 0 && overlap != 64) throw EngineError("Invalid Silero window overlap");
  state.stream.configure(static_cast<int32_t>(overlap));
  return Json::object();
}

Json vad_feed(VadState& state, const Json& payload) {
  VoiceDetector& detector = loaded_detector(state);
  // Checked before the audio is read, so a refused request changes nothing.
  if (state.stream.flushed()) throw EngineError("Reset VAD after flushing its tail");
  const std::vector<float> samples = read_pcm(payload);
  return answer(state, payload, state.stream.feed(detector, samples));
}

Json vad_flush(VadState& state, const Json& payload) {
  VoiceDetector& detector = loaded_detector(state);
  return answer(state, payload, state.stream.flush(detector));
}

Json vad_reset(VadState& state, const Json&) {
  loaded_detector(state).reset();
  // restart keeps the minimum speech length and overlap but zeroes the counters, so segment times
  // count again from sample 0 like the detector's new timeline.
  state.stream.restart();
  return Json::object();
}

void register_vad_handlers(HandlerTable& table) {
  auto state = std::make_shared<VadState>();
  // Each handler captures the same shared state, so all four methods and the shutdown hook see one
  // detector and one stream.
  auto bind = [&](const char* method, Json (*handler)(VadState&, const Json&)) {
    table.add(method, [state, handler](const Json& payload, RequestContext&) {
      return handler(*state, payload);
    });
  };
  bind("vad.load", vad_load);
  bind("vad.feed", vad_feed);
  bind("vad.flush", vad_flush);
  bind("vad.reset", vad_reset);
  // The detector is released at shutdown even though the table still holds the state.
  table.on_shutdown([state] { state->detector.reset(); });
}

}  // namespace murlex::engine
