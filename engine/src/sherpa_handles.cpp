#include "sherpa_handles.h"

#include <cstdio>
#include <exception>

namespace murlex::engine {
namespace {

// Runs one library constructor; an exception escaping the library means "not created".
template <typename Handle, typename Create>
Handle create_guarded(const char* what, Create&& create) noexcept {
  try {
    return Handle(create());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "murlex-engine: %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "murlex-engine: %s failed with an unknown error\n", what);
  }
  return Handle();
}

}  // namespace

OfflineRecognizerHandle create_offline_recognizer(const SherpaOnnxOfflineRecognizerConfig& config) {
  return create_guarded<OfflineRecognizerHandle>(
      "loading the recognition model", [&] { return SherpaOnnxCreateOfflineRecognizer(&config); });
}

VoiceDetectorHandle create_voice_detector(const SherpaOnnxVadModelConfig& config,
                                          float buffer_seconds) {
  return create_guarded<VoiceDetectorHandle>("loading the VAD model", [&] {
    return SherpaOnnxCreateVoiceActivityDetector(&config, buffer_seconds);
  });
}

EmbeddingExtractorHandle create_embedding_extractor(
    const SherpaOnnxSpeakerEmbeddingExtractorConfig& config) {
  return create_guarded<EmbeddingExtractorHandle>("loading the speaker embedding model", [&] {
    return SherpaOnnxCreateSpeakerEmbeddingExtractor(&config);
  });
}

DiarizerHandle create_diarizer(const SherpaOnnxOfflineSpeakerDiarizationConfig& config) {
  return create_guarded<DiarizerHandle>("loading the speaker segmentation models", [&] {
    return SherpaOnnxCreateOfflineSpeakerDiarization(&config);
  });
}

}  // namespace murlex::engine
