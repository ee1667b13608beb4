// Owning handles for the speech library's objects, and creation calls that never let a library
// exception through.
//
// Every object the C interface hands out has exactly one owner here: a std::unique_ptr whose deleter
// is the matching destroy function, so a handle is released on every path, including exceptions.
// The library is C++ behind a C interface, and ONNX Runtime throws from inside it (a corrupt model
// file fails to parse); the create_* functions below turn such an exception into "nothing created"
// (and a diagnostic line on standard error), which is what the engine's callers already handle.
//
// What the library does NOT let us recover from: several of its loaders end the whole process when a
// file is a valid ONNX model of the wrong shape or without the metadata they read. Seen with 1.13.0:
// exit(255) from the NeMo-transducer, Whisper, FunASR-nano and Qwen3 loaders (missing metadata or
// inputs, a joiner output that does not match the vocabulary), from the tokens reader (unparsable
// tokens file), from the Silero loader ("Unsupported silero vad model") and from the pyannote
// segmentation loader; a crash (SIGSEGV) from the speaker embedding loader when the model has no
// model type in its metadata. Nothing in-process undoes that, so every create_* function first makes
// the object in a forked child (survives_trial_load) and only then in the engine itself. The trial
// costs one extra load of the model (see bench/engine for the figure on a large model); every load
// that the engine's caches skip skips the trial too.
#pragma once

#include <functional>
#include <memory>

#include <sherpa-onnx/c-api/c-api.h>

namespace murlex::engine {

template <typename T, void (*Destroy)(const T*)>
struct SherpaDeleter {
  void operator()(const T* p) const noexcept {
    if (p) Destroy(p);
  }
};

template <typename T, void (*Destroy)(const T*)>
using SherpaHandle = std::unique_ptr<const T, SherpaDeleter<T, Destroy>>;

using OfflineRecognizerHandle =
    SherpaHandle<SherpaOnnxOfflineRecognizer, SherpaOnnxDestroyOfflineRecognizer>;
using OfflineStreamHandle = SherpaHandle<SherpaOnnxOfflineStream, SherpaOnnxDestroyOfflineStream>;
using OfflineResultHandle =
    SherpaHandle<SherpaOnnxOfflineRecognizerResult, SherpaOnnxDestroyOfflineRecognizerResult>;

using VoiceDetectorHandle =
    SherpaHandle<SherpaOnnxVoiceActivityDetector, SherpaOnnxDestroyVoiceActivityDetector>;
using SpeechSegmentHandle = SherpaHandle<SherpaOnnxSpeechSegment, SherpaOnnxDestroySpeechSegment>;

using EmbeddingExtractorHandle =
    SherpaHandle<SherpaOnnxSpeakerEmbeddingExtractor, SherpaOnnxDestroySpeakerEmbeddingExtractor>;
using OnlineStreamHandle = SherpaHandle<SherpaOnnxOnlineStream, SherpaOnnxDestroyOnlineStream>;
using EmbeddingHandle = SherpaHandle<float, SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding>;

using DiarizerHandle =
    SherpaHandle<SherpaOnnxOfflineSpeakerDiarization, SherpaOnnxDestroyOfflineSpeakerDiarization>;
using DiarizationResultHandle = SherpaHandle<SherpaOnnxOfflineSpeakerDiarizationResult,
                                             SherpaOnnxOfflineSpeakerDiarizationDestroyResult>;
using DiarizationSegmentsHandle = SherpaHandle<SherpaOnnxOfflineSpeakerDiarizationSegment,
                                               SherpaOnnxOfflineSpeakerDiarizationDestroySegment>;

// Runs `create` in a forked copy of the engine and reports whether it returned true there. False when
// the copy ended any other way: the library ended the process, crashed, threw or made nothing. The
// engine waits for the copy; a copy outlives neither its load nor the engine.
bool survives_trial_load(const char* what, const std::function<bool()>& create) noexcept;

// Each returns an empty handle when the library returns nothing, throws, or ends or crashes the
// process making the object (found by a trial load in a child first).
OfflineRecognizerHandle create_offline_recognizer(const SherpaOnnxOfflineRecognizerConfig& config);
VoiceDetectorHandle create_voice_detector(const SherpaOnnxVadModelConfig& config,
                                          float buffer_seconds);
EmbeddingExtractorHandle create_embedding_extractor(
    const SherpaOnnxSpeakerEmbeddingExtractorConfig& config);
DiarizerHandle create_diarizer(const SherpaOnnxOfflineSpeakerDiarizationConfig& config);

}  // namespace murlex::engine
