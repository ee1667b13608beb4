// The speech library itself, in-process, with synthetic models: library exceptions stay inside our
// wrappers, and the speaker caches create each object once per setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "asr_recognizer.h"
#include "engine_failure_text.h"
#include "speaker_handlers.h"
#include "vad_detector.h"

namespace murlex::engine {
namespace {

// Directory of the synthetic model files, supplied to the build as a macro.
const std::string kModels = MURLEX_SYNTHETIC_MODELS;
// A file that exists but is not a loadable model, used to make each creation fail.
const std::string kCorrupt = kModels + "/corrupt.onnx";
const std::string kEmbedding = kModels + "/synthetic-embedding.onnx";
const std::string kSegmentation = kModels + "/synthetic-segmentation.onnx";

// `seconds` of a tone, 16-bit PCM as base64.
std::string tone_pcm(double seconds, double amplitude = 0.3) {
  // 16 kHz: one second gives 16000 samples, or 32000 bytes.
  const size_t n = static_cast<size_t>(seconds * 16000);
  std::vector<uint8_t> bytes(2 * n);
  for (size_t i = 0; i < n; ++i) {
    // A sine advancing 0.07 radians per sample; amplitude 0.3 peaks near 9830.
    const auto v = static_cast<int16_t>(amplitude * 32767 * std::sin(0.07 * static_cast<double>(i)));
    // Low byte first, so the sample is little-endian 16-bit PCM.
    bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return base64_encode(bytes);
}

// Each create_* wrapper is expected to return nullptr for a corrupt model instead of letting the
// library's error escape.
TEST(SherpaHandles, ACorruptModelComesBackAsNothingCreated) {
  SherpaOnnxOfflineRecognizerConfig asr;
  // Zeroing the config leaves every unset pointer null and every unset number zero.
  std::memset(&asr, 0, sizeof asr);
  const std::string tokens = kModels + "/synthetic-transducer/tokens.txt";
  asr.feat_config = {16000, 80};
  asr.decoding_method = "greedy_search";
  // All three transducer parts point at the corrupt file.
  asr.model_config.transducer = {kCorrupt.c_str(), kCorrupt.c_str(), kCorrupt.c_str()};
  // tokens must outlive the config, which holds only its c_str() pointer.
  asr.model_config.tokens = tokens.c_str();
  asr.model_config.num_threads = 1;
  asr.model_config.provider = "cpu";
  asr.model_config.model_type = "nemo_transducer";
  EXPECT_EQ(create_offline_recognizer(asr), nullptr);

  EXPECT_EQ(create_silero_detector(SileroSettings{.model = kCorrupt}), nullptr);

  SherpaOnnxSpeakerEmbeddingExtractorConfig embedding;
  std::memset(&embedding, 0, sizeof embedding);
  embedding.model = kCorrupt.c_str();
  embedding.num_threads = 1;
  embedding.provider = "cpu";
  EXPECT_EQ(create_embedding_extractor(embedding), nullptr);

  SherpaOnnxOfflineSpeakerDiarizationConfig diarization;
  std::memset(&diarization, 0, sizeof diarization);
  diarization.segmentation.pyannote.model = kCorrupt.c_str();
  diarization.segmentation.num_threads = 1;
  diarization.segmentation.provider = "cpu";
  // Copies the extractor config, then points its model at the valid embedding file, so only
  // segmentation is corrupt.
  diarization.embedding = embedding;
  diarization.embedding.model = kEmbedding.c_str();
  diarization.clustering.num_clusters = -1;
  diarization.clustering.threshold = 0.5f;
  EXPECT_EQ(create_diarizer(diarization), nullptr);
}

// Turns a null pointer into "<null>" so a Json value can be built from it.
std::string text(const char* s) { return s ? s : "<null>"; }

// Replaces the state's creation hooks with ones that record each config and then call the real
// creation, so tests can count how often the cache creates.
struct SpeakerCache : testing::Test {
  SpeakerState state;
  std::vector<int32_t> extractor_threads;  // one entry per creation
  Json extractor_config;                   // what the last creation was given
  std::vector<Json> diarizer_configs;      // one entry per creation

  void SetUp() override {
    // Appends one thread count per creation and keeps the last config as Json for comparison.
    state.create_extractor = [this](const SherpaOnnxSpeakerEmbeddingExtractorConfig& config) {
      extractor_threads.push_back(config.num_threads);
      extractor_config = {{"model", text(config.model)},
                          {"threads", config.num_threads},
                          {"provider", text(config.provider)},
                          {"debug", config.debug}};
      return create_embedding_extractor(config);
    };
    // Records segmentation and embedding settings as arrays of model, threads, provider and debug,
    // plus the clustering and duration settings.
    state.create_diarizer = [this](const SherpaOnnxOfflineSpeakerDiarizationConfig& config) {
      const auto& seg = config.segmentation;
      const auto& emb = config.embedding;
      diarizer_configs.push_back(
          {{"segmentation", {text(seg.pyannote.model), seg.num_threads, text(seg.provider),
                             seg.debug}},
           {"embedding", {text(emb.model), emb.num_threads, text(emb.provider), emb.debug}},
           {"clusters", config.clustering.num_clusters},
           {"threshold", config.clustering.threshold},
           {"on", config.min_duration_on},
           {"off", config.min_duration_off}});
      return create_diarizer(config);
    };
  }
  // Default request: the synthetic embedding model and one second of tone; update() replaces any
  // key given in extra.
  Json embed(Json extra = Json::object()) {
    Json payload = {{"path", kEmbedding}, {"pcm", tone_pcm(1.0)}};
    payload.update(extra);
    return speaker_embed(state, payload);
  }
  // Default request uses three seconds of tone.
  Json diarize(Json extra = Json::object()) {
    Json payload = {{"segmentation_path", kSegmentation},
                    {"embedding_path", kEmbedding},
                    {"pcm", tone_pcm(3.0)}};
    payload.update(extra);
    return speaker_diarize(state, payload);
  }
};

// A diarization tells how far it is: shares in whole thousandths, rising only, ending at 1, all
// before it answers.
TEST_F(SpeakerCache, DiarizationReportsRisingShares) {
  std::vector<double> shares;
  // 30 seconds gives 480000 samples, enough for several progress reports.
  const Json payload = {{"segmentation_path", kSegmentation}, {"embedding_path", kEmbedding}, {"pcm", tone_pcm(30.0)}};
  const Json result = speaker_diarize(state, payload, [&](double share) { shares.push_back(share); });
  ASSERT_TRUE(result.contains("segments"));
  ASSERT_FALSE(shares.empty());
  EXPECT_EQ(shares.back(), 1.0);
  for (size_t i = 0; i < shares.size(); ++i) {
    EXPECT_GE(shares[i], 0.0);
    // Multiplying by 1000 must give an integer.
    EXPECT_EQ(shares[i] * 1000, std::round(shares[i] * 1000)) << "whole thousandths";
    // Each share must be strictly greater than the one before.
    if (i > 0) EXPECT_GT(shares[i], shares[i - 1]) << "rising";
  }
}

// The first creation gets 4 threads, so that is the default.
TEST_F(SpeakerCache, EmbeddingExtractorIsCreatedOncePerPathAndThreadCount) {
  const Json first = embed();
  ASSERT_EQ(first["embedding"].size(), 80u);  // the synthetic model's dimension
  EXPECT_TRUE(first["embedding"][0].is_number_float());
  // A second identical request must give the same vector without creating again.
  EXPECT_EQ(embed(), first);  // same clip, same vector, same extractor
  EXPECT_EQ(extractor_threads, (std::vector<int32_t>{4}));

  embed({{"threads", 2}});
  EXPECT_EQ(extractor_threads, (std::vector<int32_t>{4, 2}));
  // 100 is clamped to 32, so the next request asking for 32 finds the same key and the list stays
  // 4, 2, 32.
  embed({{"threads", 100}});  // clamped to 32, and cached as 32
  embed({{"threads", 32}});
  EXPECT_EQ(extractor_threads, (std::vector<int32_t>{4, 2, 32}));

  // Too short a clip fails after the extractor is settled and keeps it.
  const std::string ten_samples = base64_encode(std::vector<uint8_t>(20, 1));
  // failure_of returns the error text the call throws.
  EXPECT_EQ(failure_of([&] { embed({{"threads", 32}, {"pcm", ten_samples}}); }),
            "Speaker audio is too short");
  embed({{"threads", 32}});
  EXPECT_EQ(extractor_threads.size(), 3u);

  // Failures before the extractor step leave the cache alone.
  EXPECT_EQ(failure_of([&] { embed({{"path", kModels + "/none.onnx"}}); }),
            "Model file not installed: " + kModels + "/none.onnx");
  // "AAA" is not valid base64 padding, so the PCM is refused before the extractor step.
  EXPECT_EQ(failure_of([&] { embed({{"pcm", "AAA"}}); }), "Invalid or oversized PCM");
  embed({{"threads", 32}});
  EXPECT_EQ(extractor_threads.size(), 3u);
}

// A failed creation leaves no extractor but records its key. The next request with the same key
// tries again: one default creation, then two corrupt attempts, make three. The valid default path
// then makes a fourth.
TEST_F(SpeakerCache, AFailedExtractorIsRetriedOnTheNextRequest) {
  embed();
  EXPECT_EQ(failure_of([&] { embed({{"path", kCorrupt}}); }), "Could not load speaker embedding");
  EXPECT_EQ(state.extractor, nullptr);  // the old one is gone too
  ASSERT_TRUE(state.extractor_key);
  EXPECT_EQ(state.extractor_key->path, kCorrupt);
  EXPECT_EQ(failure_of([&] { embed({{"path", kCorrupt}}); }), "Could not load speaker embedding");
  EXPECT_EQ(extractor_threads.size(), 3u);  // same key, but no handle: tried again
  embed();
  EXPECT_EQ(extractor_threads.size(), 4u);
}

// The extractor gets the requested path and threads, the "cpu" provider and debug 0.
TEST_F(SpeakerCache, ExtractorGetsThePathAndThreadsOnTheCpu) {
  embed({{"threads", 3}});
  EXPECT_EQ(extractor_config,
            (Json{{"model", kEmbedding}, {"threads", 3}, {"provider", "cpu"}, {"debug", 0}}));
}

// Creations follow the settings: a changed threshold makes a new diarizer. Changing the count and
// durations makes another. num_speakers 1.0 equals 1, so the same key is reused and the count
// stays 3.
TEST_F(SpeakerCache, DiarizerIsCreatedOncePerSettings) {
  const Json first = diarize();
  ASSERT_TRUE(first["segments"].is_array());
  diarize();
  EXPECT_EQ(diarizer_configs.size(), 1u);
  diarize({{"threshold", 0.7}});
  EXPECT_EQ(diarizer_configs.size(), 2u);
  diarize({{"threshold", 0.7}, {"num_speakers", 1}, {"min_duration_on", 0.3},
           {"min_duration_off", 0.4}});
  EXPECT_EQ(diarizer_configs.size(), 3u);
  diarize({{"threshold", 0.7}, {"num_speakers", 1.0}, {"min_duration_on", 0.3},
           {"min_duration_off", 0.4}});
  EXPECT_EQ(diarizer_configs.size(), 3u);
  // Both models get four CPU threads whatever the request; the settings go where they belong.
  const Json models = {{"segmentation", {kSegmentation, 4, "cpu", 0}},
                       {"embedding", {kEmbedding, 4, "cpu", 0}}};
  Json defaults = models;
  defaults.update({{"clusters", -1}, {"threshold", 0.5f}, {"on", 0.2f}, {"off", 0.1f}});
  Json chosen = models;
  chosen.update({{"clusters", 1}, {"threshold", 0.7f}, {"on", 0.3f}, {"off", 0.4f}});
  EXPECT_EQ(diarizer_configs[0], defaults);
  EXPECT_EQ(diarizer_configs[2], chosen);

  // An invalid count is rejected before any creation, so the count stays 3.
  EXPECT_EQ(failure_of([&] { diarize({{"num_speakers", 0}}); }), "Invalid speaker count");
  EXPECT_EQ(diarizer_configs.size(), 3u);
  // A corrupt segmentation model is tried, counted as a fourth creation, and leaves no diarizer.
  EXPECT_EQ(failure_of([&] { diarize({{"segmentation_path", kCorrupt}}); }),
            "Could not load speaker segmentation");
  EXPECT_EQ(diarizer_configs.size(), 4u);
  EXPECT_EQ(state.diarizer, nullptr);
}

// The creation hook checks that the old recognizer was released before the new one is made; two
// identical loads must still create twice.
TEST(AsrState, EveryLoadCreatesANewRecognizerAfterReleasingTheOld) {
  AsrState state;
  int created = 0;
  state.create = [&](const SherpaOnnxOfflineRecognizerConfig& config) {
    // The previous recognizer is already gone when the next one is made.
    EXPECT_EQ(state.recognizer, nullptr);
    ++created;
    return create_offline_recognizer(config);
  };
  const Json load = {{"path", kModels + "/synthetic-transducer"},
                     {"kind", "nemo-transducer"},
                     {"files", {"encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"}}};
  // A successful load reports 20 as max_speech_seconds.
  EXPECT_EQ(asr_load(state, load), (Json{{"max_speech_seconds", 20}}));
  EXPECT_EQ(asr_load(state, load), (Json{{"max_speech_seconds", 20}}));
  EXPECT_EQ(created, 2);
  EXPECT_NE(state.recognizer, nullptr);
}

}  // namespace
}  // namespace murlex::engine
