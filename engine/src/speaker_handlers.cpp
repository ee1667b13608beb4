/*
 * Serves speaker embedding and speaker segmentation requests over one SpeakerState shared by both
 * handlers and the shutdown hook. Each handler reads its payload into a key, lets refresh_cached
 * reuse or rebuild the library object for that key, and then runs it through owning handles, so
 * library objects are released on error paths too. Segmentation sends progress events through the
 * request context before its reply. At shutdown the cached extractor and diarizer are released.
 */
#include "speaker_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace murlex::engine {
namespace {

// Makes the object for `key` unless the cached one was made for the same key. The new object is
// created before the old one is destroyed (so both exist for a moment); a failed creation still
// destroys the old one and remembers the key, and the next request simply tries again.
template <typename Handle, typename Key, typename Create>
void refresh_cached(Handle& handle, std::optional<Key>& cached_key, const Key& key,
                    Create&& create) {
  // Reuse needs a live handle as well as an equal key: after a failed creation the handle is
  // empty, so a request with the same key tries again.
  if (handle && cached_key && *cached_key == key) return;
  Handle fresh = create();
  handle = std::move(fresh);
  cached_key = key;
}

}  // namespace

void read_diarization_settings(const Json& payload, DiarizerKey& key) {
  // A value of -1 means no count was given and passes through as -1. Any other value must be a
  // whole number from 1 to 100, so 2.5 or 0 is refused and 3 becomes 3.
  const double speakers = read_number(payload, "num_speakers", -1);
  if (speakers != -1 && (speakers != std::trunc(speakers) || speakers < 1 || speakers > 100)) {
    throw EngineError("Invalid speaker count");
  }
  key.num_speakers = static_cast<int32_t>(speakers);
  // The three settings are stored before they are checked, but the throw below ends the request
  // before the key is used.
  key.threshold = static_cast<float>(read_number(payload, "threshold", 0.5));
  key.min_duration_on = static_cast<float>(read_number(payload, "min_duration_on", 0.2));
  key.min_duration_off = static_cast<float>(read_number(payload, "min_duration_off", 0.1));
  const bool valid = key.threshold >= 0 && key.threshold <= 1 && key.min_duration_on >= 0 &&
                     key.min_duration_on <= 600 && key.min_duration_off >= 0 &&
                     key.min_duration_off <= 600;
  if (!valid) throw EngineError("Invalid speaker segmentation settings");
}

// Converts seconds from the library to whole milliseconds, rounded to the nearest: 2.0004 s gives
// 2000 and 1.25 s gives 1250.
int64_t diarization_ms(float seconds) {
  return static_cast<int64_t>(std::round(seconds * 1000.0f));
}

Json speaker_embed(SpeakerState& state, const Json& payload) {
  ExtractorKey key;
  key.path = resolve_model_path(read_string(payload, "path", ""), "");
  const std::vector<float> samples = read_pcm(payload);
  key.threads = read_whole_number(payload, "threads", 4, 1, 32);

  // The config points at key.path, which outlives the create call made inside refresh_cached.
  // Fields not set here stay zero from the memset.
  refresh_cached(state.extractor, state.extractor_key, key, [&] {
    SherpaOnnxSpeakerEmbeddingExtractorConfig config;
    std::memset(&config, 0, sizeof config);
    config.model = key.path.c_str();
    config.num_threads = key.threads;
    config.debug = 0;
    config.provider = "cpu";
    return state.create_extractor(config);
  });
  if (!state.extractor) throw EngineError("Could not load speaker embedding");
  const auto* extractor = state.extractor.get();

  OnlineStreamHandle stream(SherpaOnnxSpeakerEmbeddingExtractorCreateStream(extractor));
  if (!stream) throw EngineError("Could not create embedding stream");
  // The stream is always fed at 16000 samples per second, so the samples from read_pcm are taken
  // as 16 kHz.
  SherpaOnnxOnlineStreamAcceptWaveform(stream.get(), 16000, samples.data(),
                                       static_cast<int32_t>(samples.size()));
  SherpaOnnxOnlineStreamInputFinished(stream.get());
  if (!SherpaOnnxSpeakerEmbeddingExtractorIsReady(extractor, stream.get())) {
    throw EngineError("Speaker audio is too short");
  }
  EmbeddingHandle vector(
      SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(extractor, stream.get()));
  if (!vector) throw EngineError("Could not compute speaker embedding");

  // The embedding holds dim floats, dim being the extractor's dimension. Each is widened to double
  // for the JSON array.
  const int32_t dim = SherpaOnnxSpeakerEmbeddingExtractorDim(extractor);
  Json values = Json::array();
  for (int32_t i = 0; i < dim; ++i) values.push_back(static_cast<double>(vector.get()[i]));
  return {{"embedding", std::move(values)}};
}

Json speaker_diarize(SpeakerState& state, const Json& payload, const DiarizeProgress& progress) {
  DiarizerKey key;
  key.segmentation_path = resolve_model_path(read_string(payload, "segmentation_path", ""), "");
  key.embedding_path = resolve_model_path(read_string(payload, "embedding_path", ""), "");
  const std::vector<float> samples = read_pcm(payload);
  read_diarization_settings(payload, key);

  // The key filled above holds both model paths, the speaker count and the three settings. The
  // thread count is fixed at 4 for both models.
  refresh_cached(state.diarizer, state.diarizer_key, key, [&] {
    SherpaOnnxOfflineSpeakerDiarizationConfig config;
    std::memset(&config, 0, sizeof config);
    config.segmentation.pyannote.model = key.segmentation_path.c_str();
    config.segmentation.num_threads = 4;
    config.segmentation.provider = "cpu";
    config.segmentation.debug = 0;
    config.embedding.model = key.embedding_path.c_str();
    config.embedding.num_threads = 4;
    config.embedding.provider = "cpu";
    config.embedding.debug = 0;
    config.clustering.num_clusters = key.num_speakers;
    config.clustering.threshold = key.threshold;
    config.min_duration_on = key.min_duration_on;
    config.min_duration_off = key.min_duration_off;
    return state.create_diarizer(config);
  });
  if (!state.diarizer) throw EngineError("Could not load speaker segmentation");

  // The diarizer tells how many of its chunks it has embedded; the caller hears the share in
  // rising thousandths.
  struct Steps {
    const DiarizeProgress* report;
    // Starts below 0 so that the first call is reported, even at 0 chunks done.
    int last = -1;
  } steps{&progress};
  const auto on_chunk = [](int32_t done, int32_t total, void* arg) -> int32_t {
    auto* s = static_cast<Steps*>(arg);
    // Without a progress hook, or with a non-positive total or a negative done count, nothing is
    // reported. Every call returns 0.
    if (!*s->report || total <= 0 || done < 0) return 0;
    // The 64-bit product keeps done times 1000 from overflowing, and the step is capped at 1000.
    // For example, 3 of 7 chunks gives 428, which is reported as 0.428.
    const int step = static_cast<int>(std::min<int64_t>(1000, static_cast<int64_t>(done) * 1000 / total));
    if (step > s->last) {
      s->last = step;
      (*s->report)(step / 1000.0);
    }
    return 0;
  };
  DiarizationResultHandle result(SherpaOnnxOfflineSpeakerDiarizationProcessWithCallback(
      state.diarizer.get(), samples.data(), static_cast<int32_t>(samples.size()), on_chunk, &steps));
  if (!result) throw EngineError("Speaker segmentation failed");

  Json segments = Json::array();
  const int32_t count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result.get());
  // With no segments the sort is skipped and an empty list is returned.
  if (count > 0) {
    DiarizationSegmentsHandle sorted(
        SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result.get()));
    if (!sorted) throw EngineError("Speaker segmentation failed");
    for (int32_t i = 0; i < count; ++i) {
      const auto& segment = sorted.get()[i];
      // The start and end of each segment come from the library in seconds and are sent as rounded
      // milliseconds.
      segments.push_back({{"end_ms", diarization_ms(segment.end)},
                          {"speaker", segment.speaker},
                          {"start_ms", diarization_ms(segment.start)}});
    }
  }
  return {{"segments", std::move(segments)}};
}

void register_speaker_handlers(HandlerTable& table) {
  // One state is shared by both handlers and the shutdown hook, so an extractor loaded for one
  // embed request can serve the next one.
  auto state = std::make_shared<SpeakerState>();
  table.add("speaker.embed", [state](const Json& payload, RequestContext&) {
    return speaker_embed(*state, payload);
  });
  table.add("speaker.diarize", [state](const Json& payload, RequestContext& request) {
    // Each progress share becomes a speaker.progress event on the current request, written before
    // that request's reply.
    return speaker_diarize(*state, payload, [&request](double share) {
      request.emit_event("speaker.progress", Json{{"share", share}});
    });
  });
  table.on_shutdown([state] {
    state->extractor.reset();
    state->diarizer.reset();
  });
}

}  // namespace murlex::engine
