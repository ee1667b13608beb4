/*
 * Serves the two recognition requests over one shared AsrState. asr_load reads the payload, builds
 * a recognizer configuration and swaps it in as the state's recognizer, recording its family and
 * language. asr_decode runs one 16 kHz clip through that recognizer and returns the text plus
 * timed words from build_words. Decoding needs a successful load first. A load that fails after
 * the reset leaves no recognizer, so the next decode fails until another load succeeds.
 */
#include "asr_recognizer.h"

#include <memory>

#include "asr_words.h"

namespace murlex::engine {

Json asr_load(AsrState& state, const Json& payload) {
  // Every read below can fail and leaves the loaded recognizer as it is.
  const std::string model_dir = resolve_model_path(read_string(payload, "path", ""), "");
  const std::string kind = read_string(payload, "kind", "");
  std::string language = read_string(payload, "language", "");
  std::string hotwords = join_hotwords(read_value(payload, "hotwords", Json::array()));
  std::string inference_config;
  // Only this kind looks up the inference configuration; every other kind leaves it empty.
  if (kind == "funasr-nano") inference_config = state.locate_inference_config();
  const int32_t threads = read_whole_number(payload, "threads", 4, 1, 32);
  const std::optional<AsrFamily> family = parse_asr_family(kind);
  // An unknown kind fails here, before the current recognizer is touched.
  if (!family) throw EngineError("Unsupported ASR family");

  RecognizerConfig config(RecognizerSettings{
      .family = *family,
      .files = resolve_asr_model_files(*family, model_dir, payload),
      .threads = threads,
      .language = language,
      .hotwords = std::move(hotwords),
      .inference_config = std::move(inference_config),
  });

  // The old recognizer goes first, so two large models are never in memory together.
  state.recognizer.reset();
  // config.get() hands over the settings in the recognizer's own form, and config stays alive
  // across the call.
  state.recognizer = state.create(config.get());
  if (!state.recognizer) throw EngineError("Could not load recognition model");
  // Family and language change only after creation succeeded, so decode always sees the values of
  // the recognizer it runs.
  state.family = *family;
  state.language = std::move(language);
  return {{"max_speech_seconds", max_speech_seconds(*family)}};
}

Json asr_decode(AsrState& state, const Json& payload) {
  if (!state.recognizer) throw EngineError("Load an ASR model first");
  const std::vector<float> samples = read_pcm(payload);

  OfflineStreamHandle stream(SherpaOnnxCreateOfflineStream(state.recognizer.get()));
  if (!stream) throw EngineError("Could not create recognition stream");
  // Only Qwen3 streams take a per-stream language, and an empty mapped language sets nothing.
  if (state.family == AsrFamily::Qwen3) {
    const std::string language = qwen3_stream_language(state.language);
    if (!language.empty()) {
      SherpaOnnxOfflineStreamSetOption(stream.get(), "language", language.c_str());
    }
  }
  // The rate is fixed at 16000, the same rate build_words assumes when it counts 16 samples per
  // millisecond.
  SherpaOnnxAcceptWaveformOffline(stream.get(), 16000, samples.data(),
                                  static_cast<int32_t>(samples.size()));
  SherpaOnnxDecodeOfflineStream(state.recognizer.get(), stream.get());
  OfflineResultHandle result(SherpaOnnxGetOfflineStreamResult(stream.get()));
  if (!result) throw EngineError("Recognition failed");

  // These pointers belong to result, which stays alive until build_words has finished with them.
  TokenTimes times{.count = result->count,
                   .tokens = result->tokens_arr,
                   .times = result->timestamps,
                   .durations = result->durations};
  return {{"text", result->text ? result->text : ""}, {"words", build_words(times, samples.size())}};
}

void register_asr_handlers(HandlerTable& table) {
  // All three lambdas capture the same shared state, so a load is what later decodes use.
  auto state = std::make_shared<AsrState>();
  table.add("asr.load", [state](const Json& payload, RequestContext&) {
    return asr_load(*state, payload);
  });
  table.add("asr.decode", [state](const Json& payload, RequestContext&) {
    return asr_decode(*state, payload);
  });
  table.on_shutdown([state] { state->recognizer.reset(); });
}

}  // namespace murlex::engine
