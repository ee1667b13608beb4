// The floor of the voice-activity benchmark: the speech library's Silero detector called directly,
// the way the smallest program of its own would use it, on the audio the engine is fed, in the same
// 100 ms chunks. Everything the engine does beyond this is ours.
//
//   vad_floor <audio.raw> <silero.onnx> [chunk samples, default 1600]
//
// audio.raw: 16 kHz mono 16-bit little-endian samples. The samples are turned into floats before the
// clock starts (the library takes floats). Each chunk is given to the detector, then every finished
// segment is taken and released; at the end the detector is flushed and drained. Prints
// "<cpu seconds> <wall seconds> <segments>" for the loop alone (the model load is not counted). The
// detector has the configuration "vad.load" gives it for the default settings.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sherpa-onnx/c-api/c-api.h>

#include "vad_detector.h"

namespace {

double clock_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: %s <audio.raw> <silero.onnx> [chunk samples]\n", argv[0]);
    return 2;
  }
  const size_t chunk = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 1600;
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 2 || chunk == 0) {
    std::fprintf(stderr, "vad_floor: no audio in %s\n", argv[1]);
    return 1;
  }
  std::vector<float> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    int16_t value;
    std::memcpy(&value, bytes.data() + 2 * i, 2);
    samples[i] = static_cast<float>(value) / 32768.0f;
  }

  const murlex::engine::SileroSettings settings{.model = argv[2]};
  const murlex::engine::SileroConfig config = murlex::engine::silero_config(settings);
  const SherpaOnnxVoiceActivityDetector* vad =
      SherpaOnnxCreateVoiceActivityDetector(&config.model, config.buffer_seconds);
  if (!vad) {
    std::fprintf(stderr, "vad_floor: could not load %s\n", argv[2]);
    return 1;
  }

  size_t segments = 0;
  auto drain = [&] {
    while (!SherpaOnnxVoiceActivityDetectorEmpty(vad)) {
      SherpaOnnxDestroySpeechSegment(SherpaOnnxVoiceActivityDetectorFront(vad));
      SherpaOnnxVoiceActivityDetectorPop(vad);
      ++segments;
    }
  };
  const double wall = clock_seconds(CLOCK_MONOTONIC);
  const double cpu = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (size_t at = 0; at < samples.size(); at += chunk) {
    const size_t n = std::min(chunk, samples.size() - at);
    SherpaOnnxVoiceActivityDetectorAcceptWaveform(vad, samples.data() + at, static_cast<int32_t>(n));
    drain();
  }
  SherpaOnnxVoiceActivityDetectorFlush(vad);
  drain();
  std::printf("%.6f %.6f %zu\n", clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu,
              clock_seconds(CLOCK_MONOTONIC) - wall, segments);
  SherpaOnnxDestroyVoiceActivityDetector(vad);
  return 0;
}
