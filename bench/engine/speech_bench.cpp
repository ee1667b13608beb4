// What the engine adds to the speech library, measured through its protocol beside the library
// called directly on the same audio.
//
//   speech_bench vad <murlex-engine> <audio.raw> <silero.onnx>
//       10 minutes of speech fed in 100 ms "vad.feed" requests (with state), then "vad.flush";
//       speed as a multiple of real time, and the share of the engine's time spent outside the
//       library (the baseline runs the same 512-sample windows through the library alone).
//   speech_bench decode <murlex-engine> <audio.raw> <synthetic-transducer dir>
//       per-request overhead of "asr.decode" on 20 s clips against the library call alone, with the
//       engine's own pieces (line parse, PCM reader, words) timed in-process. With
//       MURLEX_BENCH_ASR_LOAD set to an "asr.load" payload (JSON) for a real model, also the
//       real-time factor of that model through the engine.
//
// audio.raw: 16 kHz mono 16-bit little-endian samples (speech_bench_audio.py writes it). Engine and
// library runs alternate and each figure is the best of three; the in-process parts of the voice
// activity benchmark each run in a fresh process ("speech_bench vad-part ..."). Nothing here passes
// or fails on a time.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sherpa-onnx/c-api/c-api.h>

#include "asr_config.h"
#include "asr_words.h"
#include "dispatch.h"
#include "request_loop.h"
#include "payload_readers.h"
#include "vad_detector.h"
#include "vad_segmenter.h"

using namespace murlex::engine;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall-clock and CPU seconds of one run. CPU time leaves out waiting (other work on the machine,
// the driver's side of the pipe), so it is the steadier figure on a busy machine.
struct Cost {
  double wall = 0;
  double cpu = 0;
};

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// utime + stime of another process, from /proc/<pid>/stat.
double child_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Runs `a` and `b` alternately three times each and keeps the best of each, so that load from
// elsewhere on the machine hits both sides alike.
void best_of_three(const std::function<Cost()>& a, Cost& best_a, const std::function<Cost()>& b,
                   Cost& best_b) {
  best_a = best_b = Cost{1e30, 1e30};
  for (int i = 0; i < 3; ++i) {
    const Cost ca = a();
    const Cost cb = b();
    best_a = Cost{std::min(best_a.wall, ca.wall), std::min(best_a.cpu, ca.cpu)};
    best_b = Cost{std::min(best_b.wall, cb.wall), std::min(best_b.cpu, cb.cpu)};
  }
}

double best_of_two(const std::function<double()>& run) { return std::min(run(), run()); }

std::vector<int16_t> read_audio(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 2) throw std::runtime_error("no audio in " + path);
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<float> to_float(const int16_t* samples, size_t n) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(samples[i]) / 32768.0f;
  return out;
}

std::string pcm_text(const int16_t* samples, size_t n) {
  std::vector<uint8_t> bytes(n * 2);
  std::memcpy(bytes.data(), samples, bytes.size());
  return base64_encode(bytes);
}

// murlex-engine as the control service runs it: one request line, then its one reply line.
class EngineProcess {
 public:
  explicit EngineProcess(const std::string& exe) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);  // library diagnostics would only blur the figures
      execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~EngineProcess() {
    close(to_);
    close(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  std::string call(const std::string& line) {
    write_all(line);
    write_all("\n");
    return read_line();
  }

  pid_t pid() const { return pid_; }

  nlohmann::json ok(const std::string& line) {
    auto reply = nlohmann::json::parse(call(line));
    if (reply.value("ok", false) != true) throw std::runtime_error("engine: " + reply.dump());
    return reply["result"];
  }

 private:
  void write_all(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(to_, text.data() + done, text.size() - done);
      if (n <= 0) throw std::runtime_error("engine input closed");
      done += static_cast<size_t>(n);
    }
  }
  std::string read_line() {
    std::string line;
    for (;;) {
      const size_t nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[65536];
      const ssize_t n = ::read(from_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("engine ended");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

std::string request(int id, const std::string& type, const nlohmann::json& payload) {
  return nlohmann::json{{"id", id}, {"type", type}, {"payload", payload}}.dump();
}

// ---------------------------------------------------------------- voice activity

// The library alone, with the configuration "vad.load" gives it for the default settings.
const SherpaOnnxVoiceActivityDetector* create_vad(const std::string& model) {
  const SileroSettings settings{.model = model};
  const SileroConfig config = silero_config(settings);
  return SherpaOnnxCreateVoiceActivityDetector(&config.model, config.buffer_seconds);
}

// The 100 ms "vad.feed" requests (with state) of the whole audio.
std::vector<std::string> vad_feed_lines(const std::vector<int16_t>& audio) {
  const size_t chunk = 1600;
  std::vector<std::string> feeds;
  for (size_t at = 0; at < audio.size(); at += chunk) {
    const size_t n = std::min(chunk, audio.size() - at);
    feeds.push_back(request(static_cast<int>(feeds.size() + 2), "vad.feed",
                            {{"pcm", pcm_text(audio.data() + at, n)}, {"with_state", true}}));
  }
  return feeds;
}

// One measured part of the voice-activity benchmark, run in a fresh process of its own (so no
// part inherits another's heap) and reported on standard output as "wall cpu count".
int vad_part(const std::string& part, const std::vector<int16_t>& audio, const std::string& model) {
  const std::vector<std::string> feeds = vad_feed_lines(audio);
  Cost cost;
  size_t count = 0;
  auto measure = [&](const std::function<void()>& body) {
    const auto start = Clock::now();
    const double cpu = process_cpu_seconds();
    body();
    cost = Cost{seconds_since(start), process_cpu_seconds() - cpu};
  };

  if (part == "library") {
    // The library alone: the same 512-sample windows, segments drained after every window.
    const std::vector<float> samples = to_float(audio.data(), audio.size());
    const auto* vad = create_vad(model);
    if (!vad) throw std::runtime_error("could not load " + model);
    auto drain = [&] {
      while (!SherpaOnnxVoiceActivityDetectorEmpty(vad)) {
        SherpaOnnxDestroySpeechSegment(SherpaOnnxVoiceActivityDetectorFront(vad));
        SherpaOnnxVoiceActivityDetectorPop(vad);
        ++count;
      }
    };
    measure([&] {
      for (size_t at = 0; at + 512 <= samples.size(); at += 512) {
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(vad, samples.data() + at, 512);
        drain();
      }
      SherpaOnnxVoiceActivityDetectorFlush(vad);
      drain();
    });
    SherpaOnnxDestroyVoiceActivityDetector(vad);
  } else if (part == "in-process") {
    // The engine's request handling (parse, handler, reply text) without the pipes.
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ProtocolWriter writer(sink);
    HandlerTable table;
    register_all_handlers(table);
    handle_request_line(request(1, "vad.load", {{"path", model}}), false, table, writer);
    measure([&] {
      for (const auto& line : feeds) handle_request_line(line, false, table, writer);
      handle_request_line(request(0, "vad.flush", nlohmann::json::object()), false, table, writer);
    });
    table.shutdown();
    close(sink);
  } else if (part == "parse") {
    measure([&] {
      for (const auto& line : feeds) count += parse_request(line)["payload"].size();
    });
  } else if (part == "pcm") {
    std::vector<nlohmann::json> payloads;
    for (const auto& line : feeds) payloads.push_back(nlohmann::json::parse(line)["payload"]);
    measure([&] {
      for (const auto& payload : payloads) count += read_pcm(payload).size();
    });
  } else if (part == "stream") {
    // The window state machine and segment encoding around the same library calls.
    std::vector<std::vector<float>> chunks;
    for (size_t at = 0; at < audio.size(); at += 1600) {
      chunks.push_back(to_float(audio.data() + at, std::min<size_t>(1600, audio.size() - at)));
    }
    auto detector = create_silero_detector(SileroSettings{.model = model});
    if (!detector) throw std::runtime_error("could not load " + model);
    VadStream stream;
    stream.begin(4000);
    stream.configure(64);
    measure([&] {
      for (const auto& samples : chunks) count += stream.feed(*detector, samples).size();
      count += stream.flush(*detector).size();
    });
  } else {
    throw std::runtime_error("unknown part " + part);
  }
  std::printf("%.6f %.6f %zu\n", cost.wall, cost.cpu, count);
  return 0;
}

struct PartResult {
  Cost cost;
  size_t count = 0;
};

PartResult run_vad_part(const std::string& part, const std::string& audio_path,
                        const std::string& model) {
  const std::string command = "\"/proc/" + std::to_string(getpid()) + "/exe\" vad-part " + part +
                              " \"" + audio_path + "\" \"" + model + "\"";
  FILE* out = popen(command.c_str(), "r");
  if (!out) throw std::runtime_error("cannot run " + command);
  PartResult result;
  const int fields = std::fscanf(out, "%lf %lf %zu", &result.cost.wall, &result.cost.cpu,
                                 &result.count);
  if (pclose(out) != 0 || fields != 3) throw std::runtime_error("part failed: " + part);
  return result;
}

int bench_vad(const std::string& engine, const std::vector<int16_t>& audio,
              const std::string& audio_path, const std::string& model) {
  const double audio_seconds = static_cast<double>(audio.size()) / 16000.0;

  // Every request line is built before the clock starts, and replies are only read while it runs:
  // the caller's work is not the engine's.
  const std::vector<std::string> feeds = vad_feed_lines(audio);
  std::vector<std::string> replies(feeds.size() + 1);
  auto engine_run = [&] {
    EngineProcess process(engine);
    process.ok(request(1, "vad.load", {{"path", model}}));
    const auto start = Clock::now();
    const double cpu = child_cpu_seconds(process.pid());
    for (size_t i = 0; i < feeds.size(); ++i) replies[i] = process.call(feeds[i]);
    replies.back() = process.call(request(0, "vad.flush", nlohmann::json::object()));
    return Cost{seconds_since(start), child_cpu_seconds(process.pid()) - cpu};
  };
  size_t library_segments = 0, stream_segments = 0;
  auto part = [&](const char* name, size_t* count) {
    return [&audio_path, &model, name, count] {
      const PartResult result = run_vad_part(name, audio_path, model);
      if (count) *count = result.count;
      return result.cost;
    };
  };

  Cost library, through_engine, library2, in_process, library3, stream, parse, pcm;
  best_of_three(part("library", &library_segments), library, engine_run, through_engine);
  best_of_three(part("library", nullptr), library2, part("in-process", nullptr), in_process);
  best_of_three(part("library", nullptr), library3, part("stream", &stream_segments), stream);
  best_of_three(part("parse", nullptr), parse, part("pcm", nullptr), pcm);
  library = Cost{std::min({library.wall, library2.wall, library3.wall}),
                 std::min({library.cpu, library2.cpu, library3.cpu})};

  size_t engine_segments = 0;
  for (const auto& text : replies) {
    const auto reply = nlohmann::json::parse(text);
    if (reply.value("ok", false) != true) throw std::runtime_error("engine: " + text);
    const auto& result = reply["result"];
    engine_segments += result.is_array() ? result.size() : result["segments"].size();
  }

  std::printf("vad: %.0f s of speech in %zu requests of 100 ms (with state; Silero v5, defaults)\n",
              audio_seconds, feeds.size());
  std::printf("                        wall      real time    CPU\n");
  std::printf("  library alone       %7.3f s  %7.1fx  %7.3f s  (%zu segments)\n", library.wall,
              audio_seconds / library.wall, library.cpu, library_segments);
  std::printf("  engine, in-process  %7.3f s  %7.1fx  %7.3f s  (request lines handled, no pipes)\n",
              in_process.wall, audio_seconds / in_process.wall, in_process.cpu);
  std::printf("  through the engine  %7.3f s  %7.1fx  %7.3f s  (%zu segments)\n",
              through_engine.wall, audio_seconds / through_engine.wall, through_engine.cpu,
              engine_segments);
  std::printf("  in-process CPU by part: request parse %.3f s, PCM reader %.3f s, window state "
              "machine and segment encoding %+.3f s over the library alone (%zu segments)\n",
              parse.cpu, pcm.cpu, stream.cpu - library.cpu, stream_segments);
  std::printf("  outside the library, in-process: %.1f %% of the engine's CPU time (adds %.1f %% "
              "to the library)\n",
              100.0 * (in_process.cpu - library.cpu) / in_process.cpu,
              100.0 * (in_process.cpu - library.cpu) / library.cpu);
  std::printf("  outside the library, through the protocol: CPU %.1f %% of the engine's time (adds "
              "%.1f %%); wall %.1f %% (adds %.1f %%, pipe round trips included). Goal: adds under "
              "10 %%\n",
              100.0 * (through_engine.cpu - library.cpu) / through_engine.cpu,
              100.0 * (through_engine.cpu - library.cpu) / library.cpu,
              100.0 * (through_engine.wall - library.wall) / through_engine.wall,
              100.0 * (through_engine.wall - library.wall) / library.wall);
  return 0;
}

// ---------------------------------------------------------------- recognition

// The library alone, with the configuration "asr.load" gives the transducer (four threads).
const SherpaOnnxOfflineRecognizer* create_transducer(const std::string& dir) {
  const RecognizerConfig config(RecognizerSettings{
      .family = AsrFamily::NemoTransducer,
      .files = {dir + "/encoder.onnx", dir + "/decoder.onnx", dir + "/joiner.onnx",
                dir + "/tokens.txt"},
      .threads = 4,
      .language = "",
      .hotwords = "",
      .inference_config = "",
  });
  return SherpaOnnxCreateOfflineRecognizer(&config.get());
}

int bench_decode(const std::string& engine, const std::vector<int16_t>& audio,
                 const std::string& transducer) {
  const size_t clip = 20 * 16000;
  const size_t clips = std::min<size_t>(20, audio.size() / clip);
  if (clips == 0) throw std::runtime_error("need at least 20 s of audio");

  std::vector<std::vector<float>> floats;
  std::vector<std::string> lines;
  for (size_t i = 0; i < clips; ++i) {
    floats.push_back(to_float(audio.data() + i * clip, clip));
    lines.push_back(request(static_cast<int>(i + 2), "asr.decode",
                            {{"pcm", pcm_text(audio.data() + i * clip, clip)}}));
  }

  auto library_run = [&] {
    const auto* recognizer = create_transducer(transducer);
    if (!recognizer) throw std::runtime_error("could not load the transducer in " + transducer);
    const auto start = Clock::now();
    const double cpu = process_cpu_seconds();
    for (const auto& samples : floats) {
      const auto* stream = SherpaOnnxCreateOfflineStream(recognizer);
      SherpaOnnxAcceptWaveformOffline(stream, 16000, samples.data(),
                                      static_cast<int32_t>(samples.size()));
      SherpaOnnxDecodeOfflineStream(recognizer, stream);
      SherpaOnnxDestroyOfflineRecognizerResult(SherpaOnnxGetOfflineStreamResult(stream));
      SherpaOnnxDestroyOfflineStream(stream);
    }
    const Cost cost{seconds_since(start) / static_cast<double>(clips),
                    (process_cpu_seconds() - cpu) / static_cast<double>(clips)};
    SherpaOnnxDestroyOfflineRecognizer(recognizer);
    return cost;
  };

  const nlohmann::json load = {
      {"path", transducer},
      {"kind", "nemo-transducer"},
      {"threads", 4},
      {"files", {"encoder.onnx", "decoder.onnx", "joiner.onnx", "tokens.txt"}}};
  auto engine_run = [&] {
    EngineProcess process(engine);
    process.ok(request(1, "asr.load", load));
    const auto start = Clock::now();
    const double cpu = child_cpu_seconds(process.pid());
    for (const auto& line : lines) process.call(line);
    return Cost{seconds_since(start) / static_cast<double>(clips),
                (child_cpu_seconds(process.pid()) - cpu) / static_cast<double>(clips)};
  };
  Cost library, through_engine;
  best_of_three(library_run, library, engine_run, through_engine);

  // The engine's own pieces, in-process, on the same clips.
  size_t parsed = 0;  // members read, so that no parse can be left out
  const double parse = best_of_two([&] {
    const auto start = Clock::now();
    for (const auto& line : lines) parsed += nlohmann::json::parse(line).size();
    return seconds_since(start) / static_cast<double>(clips);
  });
  std::vector<nlohmann::json> payloads;
  for (const auto& line : lines) payloads.push_back(nlohmann::json::parse(line)["payload"]);
  const double pcm = best_of_two([&] {
    const auto start = Clock::now();
    for (const auto& payload : payloads) (void)read_pcm(payload);
    return seconds_since(start) / static_cast<double>(clips);
  });
  // Words for a clip with one token every 80 ms (a fast speaker), as a real model reports them.
  std::vector<std::string> token_text(250, "\xE2\x96\x81word");
  std::vector<const char*> tokens;
  std::vector<float> times;
  for (size_t i = 0; i < token_text.size(); ++i) {
    tokens.push_back(token_text[i].c_str());
    times.push_back(0.08f * static_cast<float>(i));
  }
  const double words = best_of_two([&] {
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      (void)build_words(TokenTimes{static_cast<int32_t>(tokens.size()), tokens.data(),
                                   times.data(), nullptr},
                        clip);
    }
    return seconds_since(start) / 100;
  });

  std::printf("asr.decode: %zu clips of 20 s, synthetic transducer (4 threads)\n", clips);
  std::printf("                        wall per clip   CPU per clip\n");
  std::printf("  library call alone   %9.2f ms   %9.2f ms\n", library.wall * 1e3, library.cpu * 1e3);
  std::printf("  through the engine   %9.2f ms   %9.2f ms\n", through_engine.wall * 1e3,
              through_engine.cpu * 1e3);
  std::printf("  engine overhead      %9.2f ms   %9.2f ms per request\n",
              (through_engine.wall - library.wall) * 1e3, (through_engine.cpu - library.cpu) * 1e3);
  std::printf("    in-process pieces: line parse %.2f ms, PCM reader (base64, checks, floats) "
              "%.2f ms, 250 words %.3f ms\n",
              parse * 1e3, pcm * 1e3, words * 1e3);

  if (const char* real = std::getenv("MURLEX_BENCH_ASR_LOAD")) {
    const nlohmann::json real_load = nlohmann::json::parse(real);
    EngineProcess process(engine);
    const auto load_start = Clock::now();
    const nlohmann::json loaded = process.ok(request(1, "asr.load", real_load));
    const double load_seconds = seconds_since(load_start);
    const size_t seconds = std::min<size_t>(20, loaded["max_speech_seconds"].get<size_t>());
    const size_t real_clip = seconds * 16000;
    const size_t count = std::min<size_t>(10, audio.size() / real_clip);
    const auto start = Clock::now();
    std::string sample_text;
    for (size_t i = 0; i < count; ++i) {
      const auto result = process.ok(request(static_cast<int>(i + 2), "asr.decode",
                                             {{"pcm", pcm_text(audio.data() + i * real_clip,
                                                               real_clip)}}));
      if (i == 0) sample_text = result["text"].get<std::string>();
    }
    const double elapsed = seconds_since(start);
    std::printf("asr.decode with %s (%s): loaded in %.1f s; %zu clips of %zu s: real-time factor "
                "%.3f (%.1fx real time)\n  first clip: %s\n",
                real_load.value("kind", "?").c_str(), real_load.value("path", "?").c_str(),
                load_seconds, count, seconds,
                elapsed / static_cast<double>(count * seconds),
                static_cast<double>(count * seconds) / elapsed, sample_text.c_str());
  } else {
    std::printf("  (set MURLEX_BENCH_ASR_LOAD to an asr.load payload for a real model's "
                "real-time factor)\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s vad|decode <murlex-engine> <audio.raw> <model>\n", argv[0]);
    return 2;
  }
  try {
    const std::string mode = argv[1];
    const std::vector<int16_t> audio = read_audio(argv[3]);
    if (mode == "vad-part") return vad_part(argv[2], audio, argv[4]);
    if (mode == "vad") return bench_vad(argv[2], audio, argv[3], argv[4]);
    if (mode == "decode") return bench_decode(argv[2], audio, argv[4]);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "speech_bench: %s\n", e.what());
    return 1;
  }
}
