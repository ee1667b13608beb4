// Speaker methods: "speaker.embed" (one clip to one embedding vector) and "speaker.diarize" (a
// recording to speaker-labelled time ranges). Both keep their model between requests and rebuild it
// only when a setting changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dispatch.h"
#include "payload_readers.h"
#include "sherpa_handles.h"

namespace murlex::engine {

struct ExtractorKey {
  std::string path;
  int32_t threads = 0;
  bool operator==(const ExtractorKey&) const = default;
};

struct DiarizerKey {
  std::string segmentation_path;
  std::string embedding_path;
  int32_t num_speakers = -1;  // -1: the clustering threshold decides
  float threshold = 0.5f;
  float min_duration_on = 0.2f;   // seconds
  float min_duration_off = 0.1f;  // seconds
  bool operator==(const DiarizerKey&) const = default;
};

// Reads and checks "num_speakers", "threshold", "min_duration_on" and "min_duration_off" into `key`
// ("Invalid speaker count", "Invalid speaker segmentation settings").
void read_diarization_settings(const Json& payload, DiarizerKey& key);

// Seconds to whole milliseconds: multiplied in single precision, halves away from zero.
int64_t diarization_ms(float seconds);

struct SpeakerState {
  EmbeddingExtractorHandle extractor;
  std::optional<ExtractorKey> extractor_key;  // remembered even when creation failed
  DiarizerHandle diarizer;
  std::optional<DiarizerKey> diarizer_key;

  // How the library objects are made; tests wrap these to count creations.
  std::function<EmbeddingExtractorHandle(const SherpaOnnxSpeakerEmbeddingExtractorConfig&)>
      create_extractor = create_embedding_extractor;
  std::function<DiarizerHandle(const SherpaOnnxOfflineSpeakerDiarizationConfig&)> create_diarizer =
      murlex::engine::create_diarizer;
};

Json speaker_embed(SpeakerState& state, const Json& payload);
// Told the share of the diarizer's chunks embedded so far (0 to 1), in rising thousandths; the
// method's caller hears it as "speaker.progress" events {"share"} before the reply.
using DiarizeProgress = std::function<void(double share)>;
Json speaker_diarize(SpeakerState& state, const Json& payload, const DiarizeProgress& progress = {});

void register_speaker_handlers(HandlerTable& table);

}  // namespace murlex::engine
