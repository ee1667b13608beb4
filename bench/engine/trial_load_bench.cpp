// What the trial load costs: every speech-library object is first made in a forked child, so a
// model the library cannot take ends or crashes the child, not the engine. Compares, alternating,
// best of five, the library's own create call with a first load (trial, then the load) and with a
// repeated load of the same files (proven once, no trial), on a large embedding model and on the
// Silero detector. Prints figures; never fails on a time.
//
//   trial_load_bench <large-embedding.onnx> <silero_vad.onnx>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "sherpa_handles.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace murlex::engine;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// `direct` makes the object with the library alone; `guarded` is the engine's create function,
// which proves a configuration once and skips the trial on later loads of the same files.
template <typename Direct, typename Guarded>
void compare(const char* what, double size_mb, Direct&& direct, Guarded&& guarded) {
  double best_direct = 1e300, best_first = 1e300, best_repeat = 1e300;
  for (int run = 0; run < 5; ++run) {
    auto start = Clock::now();
    if (!direct()) std::fprintf(stderr, "%s: the library made nothing\n", what);
    best_direct = std::min(best_direct, ms_since(start));
    // A first load: the trial in a child, then the load itself.
    start = Clock::now();
    if (!survives_trial_load(what, direct) || !direct()) std::fprintf(stderr, "%s: trial failed\n", what);
    best_first = std::min(best_first, ms_since(start));
    guarded();  // proves the configuration (when not yet proven)
    start = Clock::now();
    if (!guarded()) std::fprintf(stderr, "%s: the guarded load made nothing\n", what);
    best_repeat = std::min(best_repeat, ms_since(start));
  }
  std::printf("%-28s %6.1f MB  library load %8.1f ms | first load with trial %8.1f ms (x%.2f) | "
              "repeated load %8.1f ms (x%.2f)\n",
              what, size_mb, best_direct, best_first, best_first / best_direct, best_repeat,
              best_repeat / best_direct);
}

double megabytes(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 ? st.st_size / 1e6 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: trial_load_bench <large-embedding.onnx> <silero_vad.onnx>\n");
    return 2;
  }
  SherpaOnnxSpeakerEmbeddingExtractorConfig embedding;
  std::memset(&embedding, 0, sizeof embedding);
  embedding.model = argv[1];
  embedding.num_threads = 4;
  embedding.provider = "cpu";
  compare("speaker embedding (large)", megabytes(argv[1]),
          [&] {
            EmbeddingExtractorHandle h(SherpaOnnxCreateSpeakerEmbeddingExtractor(&embedding));
            return h != nullptr;
          },
          [&] { return create_embedding_extractor(embedding) != nullptr; });

  SherpaOnnxVadModelConfig vad;
  std::memset(&vad, 0, sizeof vad);
  vad.silero_vad.model = argv[2];
  vad.silero_vad.threshold = 0.5f;
  vad.silero_vad.min_silence_duration = 0.5f;
  vad.silero_vad.min_speech_duration = 0.25f;
  vad.silero_vad.window_size = 512;
  vad.silero_vad.max_speech_duration = 20;
  vad.sample_rate = 16000;
  vad.num_threads = 1;
  vad.provider = "cpu";
  compare("voice activity (Silero v5)", megabytes(argv[2]),
          [&] {
            VoiceDetectorHandle h(SherpaOnnxCreateVoiceActivityDetector(&vad, 30));
            return h != nullptr;
          },
          [&] { return create_voice_detector(vad, 30) != nullptr; });
  return 0;
}
