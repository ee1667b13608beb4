// The speech library itself, in-process, with synthetic models: library exceptions stay inside our
// wrappers, and the speaker caches create each object once per setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "asr_recognizer.h"
#include "speaker_handlers.h"
#include "vad_detector.h"

namespace murlex::engine {
namespace {

const std::string kModels = MURLEX_SYNTHETIC_MODELS;
const std::string kCorrupt = kModels + "/corrupt.onnx";
const std::string kEmbedding = kModels + "/synthetic-embedding.onnx";
const std::string kSegmentation = kModels + "/synthetic-segmentation.onnx";

std::string error_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// `seconds` of a tone, 16-bit PCM as base64.
std::string tone_pcm(double seconds, double amplitude = 0.3) {
  const size_t n = static_cast<size_t>(seconds * 16000);
  std::vector<uint8_t> bytes(2 * n);
  for (size_t i = 0; i < n; ++i) {
    const auto v = static_cast<int16_t>(amplitude * 32767 * std::sin(0.07 * static_cast<double>(i)));
    bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
    bytes[2 * i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return base64_encode(bytes);
}

TEST(SherpaHandles, ACorruptModelComesBackAsNothingCreated) {
  SherpaOnnxOfflineRecognizerConfig asr;
  std::memset(&asr, 0, sizeof asr);
  const std::string tokens = kModels + "/synthetic-transducer/tokens.txt";
  asr.feat_config = {16000, 80};
  asr.decoding_method = "greedy_search";
  asr.model_config.transducer = {kCorrupt.c_str(), kCorrupt.c_str(), kCorrupt.c_str()};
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
  diarization.embedding = embedding;
  diarization.embedding.model = kEmbedding.c_str();
  diarization.clustering.num_clusters = -1;
  diarization.clustering.threshold = 0.5f;
  EXPECT_EQ(create_diarizer(diarization), nullptr);
}

struct SpeakerCache : testing::Test {
  SpeakerState state;
  std::vector<int32_t> extractor_threads;  // one entry per creation
  int diarizers = 0;

  void SetUp() override {
    state.create_extractor = [this](const SherpaOnnxSpeakerEmbeddingExtractorConfig& config) {
      extractor_threads.push_back(config.num_threads);
      return create_embedding_extractor(config);
    };
    state.create_diarizer = [this](const SherpaOnnxOfflineSpeakerDiarizationConfig& config) {
      ++diarizers;
      EXPECT_EQ(config.segmentation.num_threads, 4);
      EXPECT_EQ(config.embedding.num_threads, 4);
      return create_diarizer(config);
    };
  }
  Json embed(Json extra = Json::object()) {
    Json payload = {{"path", kEmbedding}, {"pcm", tone_pcm(1.0)}};
    payload.update(extra);
    return speaker_embed(state, payload);
  }
  Json diarize(Json extra = Json::object()) {
    Json payload = {{"segmentation_path", kSegmentation},
                    {"embedding_path", kEmbedding},
                    {"pcm", tone_pcm(3.0)}};
    payload.update(extra);
    return speaker_diarize(state, payload);
  }
};

TEST_F(SpeakerCache, EmbeddingExtractorIsCreatedOncePerPathAndThreadCount) {
  const Json first = embed();
  ASSERT_EQ(first["embedding"].size(), 80u);  // the synthetic model's dimension
  EXPECT_TRUE(first["embedding"][0].is_number_float());
  EXPECT_EQ(embed(), first);  // same clip, same vector, same extractor
  EXPECT_EQ(extractor_threads, (std::vector<int32_t>{4}));

  embed({{"threads", 2}});
  EXPECT_EQ(extractor_threads, (std::vector<int32_t>{4, 2}));
  embed({{"threads", 100}});  // clamped to 32, and cached as 32
  embed({{"threads", 32}});
  EXPECT_EQ(extractor_threads, (std::vector<int32_t>{4, 2, 32}));

  // Too short a clip fails after the extractor is settled and keeps it.
  const std::string ten_samples = base64_encode(std::vector<uint8_t>(20, 1));
  EXPECT_EQ(error_of([&] { embed({{"threads", 32}, {"pcm", ten_samples}}); }),
            "Speaker audio is too short");
  embed({{"threads", 32}});
  EXPECT_EQ(extractor_threads.size(), 3u);

  // Failures before the extractor step leave the cache alone.
  EXPECT_EQ(error_of([&] { embed({{"path", kModels + "/none.onnx"}}); }),
            "Model file not installed: " + kModels + "/none.onnx");
  EXPECT_EQ(error_of([&] { embed({{"pcm", "AAA"}}); }), "Invalid or oversized PCM");
  embed({{"threads", 32}});
  EXPECT_EQ(extractor_threads.size(), 3u);
}

TEST_F(SpeakerCache, AFailedExtractorIsRetriedOnTheNextRequest) {
  embed();
  EXPECT_EQ(error_of([&] { embed({{"path", kCorrupt}}); }), "Could not load speaker embedding");
  EXPECT_EQ(state.extractor, nullptr);  // the old one is gone too
  ASSERT_TRUE(state.extractor_key);
  EXPECT_EQ(state.extractor_key->path, kCorrupt);
  EXPECT_EQ(error_of([&] { embed({{"path", kCorrupt}}); }), "Could not load speaker embedding");
  EXPECT_EQ(extractor_threads.size(), 3u);  // same key, but no handle: tried again
  embed();
  EXPECT_EQ(extractor_threads.size(), 4u);
}

TEST_F(SpeakerCache, DiarizerIsCreatedOncePerSettings) {
  const Json first = diarize();
  ASSERT_TRUE(first["segments"].is_array());
  diarize();
  EXPECT_EQ(diarizers, 1);
  diarize({{"threshold", 0.7}});
  EXPECT_EQ(diarizers, 2);
  diarize({{"threshold", 0.7}, {"num_speakers", 1}});
  EXPECT_EQ(diarizers, 3);
  diarize({{"threshold", 0.7}, {"num_speakers", 1.0}});
  EXPECT_EQ(diarizers, 3);
  EXPECT_EQ(error_of([&] { diarize({{"num_speakers", 0}}); }), "Invalid speaker count");
  EXPECT_EQ(diarizers, 3);
  EXPECT_EQ(error_of([&] { diarize({{"segmentation_path", kCorrupt}}); }),
            "Could not load speaker segmentation");
  EXPECT_EQ(diarizers, 4);
  EXPECT_EQ(state.diarizer, nullptr);
}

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
  EXPECT_EQ(asr_load(state, load), (Json{{"max_speech_seconds", 20}}));
  EXPECT_EQ(asr_load(state, load), (Json{{"max_speech_seconds", 20}}));
  EXPECT_EQ(created, 2);
  EXPECT_NE(state.recognizer, nullptr);
}

}  // namespace
}  // namespace murlex::engine
