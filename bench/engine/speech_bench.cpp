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
#include <time.h>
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

double clock_seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU time of every thread of this process, in nanoseconds as the kernel counts it.
double process_cpu_seconds() { return clock_seconds(CLOCK_PROCESS_CPUTIME_ID); }

// The same for another process (the engine under test), through its CPU-time clock.
double child_cpu_seconds(pid_t pid) {
  clockid_t clock;
  if (clock_getcpuclockid(pid, &clock) != 0) throw std::runtime_error("no CPU clock for the engine");
  return clock_seconds(clock);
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

  // One write per request line, as the control service writes them (a second write for the line
  // feed would wake the engine twice per request).
  std::string call(const std::string& line) {
    write_all(line + "\n");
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

// The 100 ms "vad.feed" requests (with state) of the whole audio.
constexpr size_t kVadChunk = 1600;

std::vector<std::string> vad_feed_lines(const std::vector<int16_t>& audio) {
  std::vector<std::string> feeds;
  for (size_t at = 0; at < audio.size(); at += kVadChunk) {
    const size_t n = std::min(kVadChunk, audio.size() - at);
    feeds.push_back(request(static_cast<int>(feeds.size() + 2), "vad.feed",
                            {{"pcm", pcm_text(audio.data() + at, n)}, {"with_state", true}}));
  }
  return feeds;
}

std::string vad_flush_line() { return request(0, "vad.flush", nlohmann::json::object()); }

// The window state machine and segment encoding around the library calls, on the feeds' audio.
struct StreamRun {
  StreamRun(const std::vector<int16_t>& audio, const std::string& model)
      : detector(create_silero_detector(SileroSettings{.model = model})) {
    if (!detector) throw std::runtime_error("could not load " + model);
    for (size_t at = 0; at < audio.size(); at += kVadChunk) {
      chunks.push_back(to_float(audio.data() + at, std::min(kVadChunk, audio.size() - at)));
    }
    stream.begin(4000);
    stream.configure(64);
  }
  // Calls `use` with the segments of every feed, then of the flush.
  void run(const std::function<void(Json)>& use) {
    for (const auto& samples : chunks) use(stream.feed(*detector, samples));
    use(stream.flush(*detector));
  }

  std::unique_ptr<VoiceDetector> detector;
  std::vector<std::vector<float>> chunks;
  VadStream stream;
};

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
  if (part == "in-process") {
    // The engine's request handling (parse, handler, reply text and write) without the pipes.
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ProtocolWriter writer(sink);
    HandlerTable table;
    register_all_handlers(table);
    handle_request_line(request(1, "vad.load", {{"path", model}}), false, table, writer);
    const std::string flush = vad_flush_line();
    measure([&] {
      for (const auto& line : feeds) handle_request_line(line, false, table, writer);
      handle_request_line(flush, false, table, writer);
    });
    count = feeds.size() + 1;
    table.shutdown();
    close(sink);
  } else if (part == "parse") {
    measure([&] {
      for (const auto& line : feeds) count += parse_request(line)["payload"].size();
    });
  } else if (part == "pcm") {
    std::vector<Json> payloads;
    for (const auto& line : feeds) payloads.push_back(Json::parse(line)["payload"]);
    measure([&] {
      for (const auto& payload : payloads) count += read_pcm(payload).size();
    });
  } else if (part == "stream") {
    StreamRun stream(audio, model);
    measure([&] { stream.run([&](Json segments) { count += segments.size(); }); });
  } else if (part == "reply") {
    // The replies of the same requests, as "with_state" answers: text and one write each.
    std::vector<Json> answers;
    StreamRun(audio, model).run([&](Json segments) {
      answers.push_back({{"current_segment_start", -1},
                         {"segments", std::move(segments)},
                         {"speech_detected", false}});
    });
    const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ProtocolWriter writer(sink);
    measure([&] {
      int id = 2;
      for (auto& answer : answers) writer.write(success_reply(id++, std::move(answer)));
    });
    count = answers.size();
    close(sink);
  } else {
    throw std::runtime_error("unknown part " + part);
  }
  std::printf("%.6f %.6f %zu\n", cost.wall, cost.cpu, count);
  return 0;
}

// The floor, the engine in-process and the engine through its pipes, interleaved request by
// request in one process, the order rotating: each 100 ms chunk goes to a detector of our own
// (the library alone), through the request handler, and through the engine's pipes (its CPU clock
// read around the call), so that all three see the machine in the same state. Prints
// "<floor cpu> <in-process cpu> <pipes cpu>".
int vad_interleaved(const std::vector<int16_t>& audio, const std::string& model,
                    const std::string& engine) {
  const std::vector<std::string> feeds = vad_feed_lines(audio);
  const std::string flush = vad_flush_line();
  std::vector<std::vector<float>> chunks;
  for (size_t at = 0; at < audio.size(); at += kVadChunk) {
    chunks.push_back(to_float(audio.data() + at, std::min(kVadChunk, audio.size() - at)));
  }

  const SileroSettings settings{.model = model};  // the configuration points into it
  const SileroConfig config = silero_config(settings);
  const auto* vad = SherpaOnnxCreateVoiceActivityDetector(&config.model, config.buffer_seconds);
  if (!vad) throw std::runtime_error("could not load " + model);
  auto drain = [&] {
    while (!SherpaOnnxVoiceActivityDetectorEmpty(vad)) {
      SherpaOnnxDestroySpeechSegment(SherpaOnnxVoiceActivityDetectorFront(vad));
      SherpaOnnxVoiceActivityDetectorPop(vad);
    }
  };
  const int sink = open("/dev/null", O_WRONLY | O_CLOEXEC);
  ProtocolWriter writer(sink);
  HandlerTable table;
  register_all_handlers(table);
  handle_request_line(request(1, "vad.load", {{"path", model}}), false, table, writer);
  EngineProcess process(engine);
  process.ok(request(1, "vad.load", {{"path", model}}));

  double spent[3] = {0, 0, 0};
  auto step = [&](int which, size_t i) {
    const bool last = i == feeds.size();  // the flush
    if (which == 2) {
      const double before = child_cpu_seconds(process.pid());
      process.call(last ? flush : feeds[i]);
      spent[2] += child_cpu_seconds(process.pid()) - before;
      return;
    }
    const double before = process_cpu_seconds();
    if (which == 1) {
      handle_request_line(last ? flush : feeds[i], false, table, writer);
    } else {
      if (last) {
        SherpaOnnxVoiceActivityDetectorFlush(vad);
      } else {
        SherpaOnnxVoiceActivityDetectorAcceptWaveform(vad, chunks[i].data(),
                                                      static_cast<int32_t>(chunks[i].size()));
      }
      drain();
    }
    spent[which] += process_cpu_seconds() - before;
  };
  for (size_t i = 0; i <= feeds.size(); ++i) {
    for (size_t k = 0; k < 3; ++k) step(static_cast<int>((i + k) % 3), i);
  }
  std::printf("%.6f %.6f %.6f\n", spent[0], spent[1], spent[2]);
  table.shutdown();
  close(sink);
  SherpaOnnxDestroyVoiceActivityDetector(vad);
  return 0;
}

struct PartResult {
  Cost cost;
  size_t count = 0;
};

// Runs `command` and reads "<a> <b> <count>" from its output into the two costs it names.
PartResult run_measured(const std::string& command, bool cpu_first) {
  FILE* out = popen(command.c_str(), "r");
  if (!out) throw std::runtime_error("cannot run " + command);
  PartResult result;
  double a = 0, b = 0;
  const int fields = std::fscanf(out, "%lf %lf %zu", &a, &b, &result.count);
  if (pclose(out) != 0 || fields != 3) throw std::runtime_error("failed: " + command);
  result.cost = cpu_first ? Cost{b, a} : Cost{a, b};
  return result;
}

PartResult run_vad_part(const std::string& part, const std::string& audio_path,
                        const std::string& model) {
  return run_measured("\"/proc/" + std::to_string(getpid()) + "/exe\" vad-part " + part + " \"" +
                          audio_path + "\" \"" + model + "\"",
                      false);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Floor, engine in-process and engine through its pipes, each as CPU seconds of the whole process
// and as a ratio to the floor of the same round; medians over the rounds. The three run in turn in
// every round (the order rotates), so load from elsewhere on the machine hits them alike, and CPU
// time leaves out the time spent waiting for a core.
int bench_vad(const std::string& engine, const std::vector<int16_t>& audio,
              const std::string& audio_path, const std::string& model,
              const std::string& floor_program) {
  constexpr int kRounds = 5;
  const double audio_seconds = static_cast<double>(audio.size()) / 16000.0;

  // Every request line is built before the clock starts, and replies are only read while it runs:
  // the caller's work is not the engine's.
  const std::vector<std::string> feeds = vad_feed_lines(audio);
  const std::string flush = vad_flush_line();
  std::vector<std::string> replies(feeds.size() + 1);
  auto through_pipes = [&] {
    EngineProcess process(engine);
    process.ok(request(1, "vad.load", {{"path", model}}));
    const auto start = Clock::now();
    const double cpu = child_cpu_seconds(process.pid());
    for (size_t i = 0; i < feeds.size(); ++i) replies[i] = process.call(feeds[i]);
    replies.back() = process.call(flush);
    return Cost{seconds_since(start), child_cpu_seconds(process.pid()) - cpu};
  };
  size_t floor_segments = 0;
  auto floor = [&] {
    const PartResult result = run_measured("\"" + floor_program + "\" \"" + audio_path + "\" \"" +
                                               model + "\" " + std::to_string(kVadChunk),
                                           true);
    floor_segments = result.count;
    return result.cost;
  };
  auto in_process = [&] { return run_vad_part("in-process", audio_path, model).cost; };

  const std::function<Cost()> runs[3] = {floor, in_process, through_pipes};
  std::vector<Cost> costs[3];
  for (int round = 0; round < kRounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      const int which = (round + k) % 3;
      costs[which].push_back(runs[which]());
    }
  }

  size_t engine_segments = 0;
  for (const auto& text : replies) {
    const auto reply = nlohmann::json::parse(text);
    if (reply.value("ok", false) != true) throw std::runtime_error("engine: " + text);
    const auto& result = reply["result"];
    engine_segments += result.is_array() ? result.size() : result["segments"].size();
  }

  std::printf("vad: %.0f s of speech, %zu \"vad.feed\" requests of 100 ms (with state) and "
              "\"vad.flush\"; Silero v5, default settings; median of %d rounds\n",
              audio_seconds, feeds.size(), kRounds);
  std::printf("                              CPU s   ratio to floor (rounds)    wall s\n");
  const char* names[3] = {"floor: the library alone", "engine, in-process", "engine, its pipes"};
  for (int which = 0; which < 3; ++which) {
    std::vector<double> cpu, wall, ratio;
    for (int round = 0; round < kRounds; ++round) {
      cpu.push_back(costs[which][round].cpu);
      wall.push_back(costs[which][round].wall);
      ratio.push_back(costs[which][round].cpu / costs[0][round].cpu);
    }
    std::printf("  %-26s %7.3f   %6.3f (%.3f-%.3f)   %7.3f", names[which], median(cpu),
                median(ratio), *std::min_element(ratio.begin(), ratio.end()),
                *std::max_element(ratio.begin(), ratio.end()), median(wall));
    if (which == 0) std::printf("  (%zu segments; %.0fx real time)\n", floor_segments,
                                audio_seconds / median(wall));
    if (which == 1) std::printf("  adds %.1f %% CPU (goal: at most 15 %%)\n",
                                100.0 * (median(ratio) - 1));
    if (which == 2) std::printf("  adds %.1f %% CPU (goal: at most 20 %%; %zu segments)\n",
                                100.0 * (median(ratio) - 1), engine_segments);
  }

  const double floor_cpu = [&] {
    std::vector<double> cpu;
    for (const Cost& cost : costs[0]) cpu.push_back(cost.cpu);
    return median(cpu);
  }();

  // The same three interleaved request by request in one process (median of three runs): the
  // steadier figure when the machine's load changes from one round to the next.
  {
    std::vector<double> interleaved_floor, in_process_ratio, pipes_ratio;
    for (int i = 0; i < 3; ++i) {
      const std::string command = "\"/proc/" + std::to_string(getpid()) +
                                  "/exe\" vad-part interleaved \"" + audio_path + "\" \"" + model +
                                  "\" \"" + engine + "\"";
      FILE* out = popen(command.c_str(), "r");
      if (!out) throw std::runtime_error("cannot run " + command);
      double floor_s = 0, in_process_s = 0, pipes_s = 0;
      const int fields = std::fscanf(out, "%lf %lf %lf", &floor_s, &in_process_s, &pipes_s);
      if (pclose(out) != 0 || fields != 3) throw std::runtime_error("failed: " + command);
      interleaved_floor.push_back(floor_s);
      in_process_ratio.push_back(in_process_s / floor_s);
      pipes_ratio.push_back(pipes_s / floor_s);
    }
    std::printf("  interleaved request by request (median of 3 runs): floor %.3f s CPU; ratio "
                "in-process %.3f (adds %.1f %%), through the pipes %.3f (adds %.1f %%)\n",
                median(interleaved_floor), median(in_process_ratio), 100.0 * (median(in_process_ratio) - 1),
                median(pipes_ratio), 100.0 * (median(pipes_ratio) - 1));
  }

  // What the pipes cost by themselves: the same number of round trips of a request that does
  // nothing (an unknown method, one short failure reply), the engine's CPU time (median of three).
  {
    std::vector<double> cpu;
    const std::string nothing = request(2, "vad.nothing", nlohmann::json::object());
    for (int i = 0; i < 3; ++i) {
      EngineProcess process(engine);
      process.call(nothing);
      const double before = child_cpu_seconds(process.pid());
      for (size_t n = 0; n <= feeds.size(); ++n) process.call(nothing);
      cpu.push_back(child_cpu_seconds(process.pid()) - before);
    }
    std::printf("  the pipes alone: %zu round trips of a request that does nothing cost the engine "
                "%.3f s CPU (%.1f %% of the floor)\n",
                feeds.size() + 1, median(cpu), 100.0 * median(cpu) / floor_cpu);
  }

  // Where the engine's own time goes, in-process, each part in a fresh process (median of three).
  auto part_cpu = [&](const char* name) {
    std::vector<double> cpu;
    for (int i = 0; i < 3; ++i) cpu.push_back(run_vad_part(name, audio_path, model).cost.cpu);
    return median(cpu);
  };
  const double parse = part_cpu("parse"), pcm = part_cpu("pcm"), stream = part_cpu("stream"),
               reply = part_cpu("reply");
  std::printf("  in-process CPU by part: request parse %.3f s, PCM reader %.3f s, windows and "
              "segment encoding %+.3f s over the floor, reply text and write %.3f s\n",
              parse, pcm, stream - floor_cpu, reply);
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
  if (argc != 5 && !(argc == 6 && (std::string(argv[1]) == "vad" ||
                                   std::string(argv[2]) == "interleaved"))) {
    std::fprintf(stderr,
                 "usage: %s vad <murlex-engine> <audio.raw> <silero.onnx> <vad_floor>\n"
                 "       %s decode <murlex-engine> <audio.raw> <transducer dir>\n",
                 argv[0], argv[0]);
    return 2;
  }
  try {
    const std::string mode = argv[1];
    const std::vector<int16_t> audio = read_audio(argv[3]);
    if (mode == "vad-part" && argc == 6) return vad_interleaved(audio, argv[4], argv[5]);
    if (mode == "vad-part") return vad_part(argv[2], audio, argv[4]);
    if (mode == "vad") return bench_vad(argv[2], audio, argv[3], argv[4], argv[5]);
    if (mode == "decode") return bench_decode(argv[2], audio, argv[4]);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "speech_bench: %s\n", e.what());
    return 1;
  }
}
