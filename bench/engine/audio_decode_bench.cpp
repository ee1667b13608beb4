// Conversion speed and peak memory of "audio.decode" on long 44.1 kHz stereo files, both paths,
// beside the ffmpeg command line as the baseline. Each conversion runs in its own process so its
// peak resident size is its own. Also times the PCM reader on the largest payload it accepts, and
// prints how close the fallback's mono downmix of multichannel files comes to ffmpeg's plain
// channel average (same rate, so no resampler differences enter).
//
//   engine_decode_bench                  run everything and print the tables
//   engine_decode_bench convert system|library <source> <destination>
//   engine_decode_bench pcm              time read_pcm on 19,200,000 bytes
//   engine_decode_bench downmix          the downmix table only
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio_decode.h"
#include "payload_readers.h"

using namespace murlex::engine;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// One child's result: wall seconds from before the fork to the reap, and user plus system CPU
// seconds. peak_kib holds ru_maxrss, which Linux reports in KiB. status is -1 unless the child
// exited normally.
struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

// The child runs argv[0] through a PATH search and exits with 127 if exec fails. wait4 returns
// that child's own rusage, so the peak memory is the child's, not the benchmark's.
Run run_child(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Run run;
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  run.peak_kib = usage.ru_maxrss;
  // Seconds and microseconds are summed on their own, then joined: 1 s + 300000 µs user and 0 s +
  // 200000 µs system give 1.5 s.
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// This is the child's entry point, and both paths convert to 16 kHz mono. It returns 0 on success
// and 2 when the system decoder gives any result other than converted. It prints the message and
// returns 1 on an exception.
int convert(const std::string& path_kind, const std::string& source, const std::string& destination) {
  try {
    if (path_kind == "system") {
      return convert_with_system_decoder(source, destination, 16000, 1) == SystemDecode::converted ? 0 : 2;
    }
    convert_with_audio_library(source, destination, 16000, 1);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}

int time_pcm_reader() {
  // The buffer is the largest accepted size, filled with a fixed pattern that varies, so the
  // base64 text is not uniform.
  std::vector<uint8_t> bytes(kMaxPcmBytes);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7919u >> 3);
  const Json payload = {{"pcm", base64_encode(bytes)}, {"sample_rate", 16000}};
  double best = 1e9;
  // The best of five runs drops slow outliers. A wrong sample count (two bytes per sample) returns
  // 1, so a broken reader is never reported as fast.
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    const auto samples = read_pcm(payload);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    if (samples.size() != kMaxPcmBytes / 2) return 1;
  }
  // The counts in this text are literal. They match only a limit of 19,200,000 bytes: 19,200,000 /
  // 3 × 4 = 25,600,000 characters and / 2 = 9,600,000 samples.
  std::printf("read_pcm, largest payload (25,600,000 base64 chars -> 9,600,000 samples): %.1f ms (best of 5)\n",
              best * 1000);
  return 0;
}

// The samples of the data chunk of a 16-bit PCM WAV file (empty when there is none).
std::vector<int16_t> wav_samples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
  // b[at + 3] is widened to uint32_t before the 24-bit shift, so a high byte cannot shift into
  // int's sign bit.
  auto u32 = [&](size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24; };
  // The walk starts after the 12-byte RIFF header. Each step skips an 8-byte chunk header, the
  // chunk's size and a pad byte when the size is odd. A 16-byte fmt chunk at 12 puts the next
  // chunk at 36.
  for (size_t at = 12; at + 8 <= b.size(); at += 8 + u32(at + 4) + (u32(at + 4) & 1)) {
    if (std::string(b.begin() + at, b.begin() + at + 4) != "data") continue;
    // The size is clamped to the bytes present, so a data size larger than the file reads only
    // what is there.
    const size_t size = std::min<size_t>(u32(at + 4), b.size() - at - 8);
    std::vector<int16_t> samples(size / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<int16_t>(b[at + 8 + 2 * i] | b[at + 9 + 2 * i] << 8);
    }
    return samples;
  }
  return {};
}

// For each channel count it makes a tone-and-noise file with sox and a reference with ffmpeg, then
// converts the file with the fallback. The '<' in the pan filter makes ffmpeg scale the gains to
// sum to one, giving the channel average.
int downmix_accuracy(const fs::path& dir) {
  std::printf("\nfallback mono downmix vs ffmpeg's plain channel average (16 kHz 16-bit WAV, 10 s of tones and noise)\n");
  std::printf("%-9s %10s %18s\n", "channels", "SNR dB", "max diff (LSB)");
  for (int channels : {2, 3, 5, 6, 7, 8}) {
    const std::string source = (dir / "multi.wav").string(), ours = (dir / "ours.wav").string(),
                      reference = (dir / "reference.wav").string();
    // For 3 channels this builds "pan=mono|c0<c0+c1+c2".
    std::string pan = "pan=mono|c0<c0";
    for (int c = 1; c < channels; ++c) pan += "+c" + std::to_string(c);
    const std::string make = "sox -n -r 16000 -c " + std::to_string(channels) + " -b 16 '" + source +
                             "' synth 10 sine 300 pinknoise sine 700 pinknoise sine 1100 pinknoise sine 1500 "
                             "pinknoise gain -6 && ffmpeg -loglevel error -y -i '" + source + "' -af '" + pan +
                             "' -c:a pcm_s16le '" + reference + "'";
    // Generation and reference run as one shell command joined by &&, so either failing ends the
    // table with 1.
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "could not make the %d-channel files\n", channels);
      return 1;
    }
    try {
      // The source is already 16 kHz, so only the downmix differs. A failed conversion prints its
      // row and goes on to the next channel count.
      convert_with_audio_library(source, ours, 16000, 1);
    } catch (const std::exception& e) {
      std::printf("%-9d failed: %s\n", channels, e.what());
      continue;
    }
    const auto a = wav_samples(reference), b = wav_samples(ours);
    double signal = 0, noise = 0;
    int worst = 0;
    // The sums run over the shorter output. SNR is 10·log10(signal energy / difference energy),
    // and identical output gives zero noise and prints inf. worst is the largest absolute sample
    // difference.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      signal += static_cast<double>(a[i]) * a[i];
      noise += std::pow(a[i] - b[i], 2);
      worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    std::printf("%-9d %10.1f %18d\n", channels, noise > 0 ? 10 * std::log10(signal / noise) : INFINITY, worst);
  }
  return 0;
}

}  // namespace

// convert and pcm return at once with no temp folder. downmix and the full run use a folder named
// by process id and remove it at the end.
int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "convert") return convert(argv[2], argv[3], argv[4]);
  if (argc == 2 && std::string(argv[1]) == "pcm") return time_pcm_reader();

  const fs::path dir = fs::temp_directory_path() / ("murlex-decode-bench-" + std::to_string(getpid()));
  fs::create_directories(dir);
  if (argc == 2 && std::string(argv[1]) == "downmix") {
    const int result = downmix_accuracy(dir);
    fs::remove_all(dir);
    return result;
  }
  // The benchmark starts itself again through /proc/self/exe, so each library conversion is a
  // separate process with its own peak RSS.
  const std::string self = fs::canonical("/proc/self/exe").string();
  std::printf("audio.decode: 44.1 kHz stereo 16-bit WAV -> 16 kHz mono WAV\n");
  std::printf("%-8s %-22s %10s %14s %10s %14s\n", "length", "path", "seconds", "x real time", "CPU s",
              "peak RSS MiB");
  for (int minutes : {10, 60}) {
    const std::string source = (dir / ("source-" + std::to_string(minutes) + ".wav")).string();
    const std::string make = "sox -n -r 44100 -c 2 -b 16 '" + source + "' synth " + std::to_string(minutes * 60) +
                             " sine 440 pinknoise gain -6";
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "could not make %s\n", source.c_str());
      return 1;
    }
    const std::string out = (dir / "out.wav").string();
    struct Row {
      const char* name;
      std::vector<std::string> argv;
    };
    // All three rows write the same output path, and each run overwrites it.
    const Row rows[] = {
        {"system (FFmpeg libs)", {self, "convert", "system", source, out}},
        {"fallback (miniaudio)", {self, "convert", "library", source, out}},
        {"ffmpeg CLI baseline", {"ffmpeg", "-loglevel", "error", "-y", "-i", source, "-ar", "16000", "-ac", "1", out}},
    };
    for (const auto& row : rows) {
      // Best of two runs: the first one may still be warming the page cache.
      Run run = run_child(row.argv);
      // A second run happens only after a successful first one, and the faster of the two is kept.
      if (run.status == 0) {
        const Run again = run_child(row.argv);
        if (again.status == 0 && again.seconds < run.seconds) run = again;
      }
      if (run.status != 0) {
        std::printf("%-8s %-22s failed (status %d)\n", (std::to_string(minutes) + " min").c_str(), row.name, run.status);
        continue;
      }
      // x real time is audio seconds over wall seconds: 600 s of audio in 4 s prints 150.0. KiB
      // divided by 1024 gives MiB.
      std::printf("%-8s %-22s %10.2f %14.1f %10.2f %14.1f\n", (std::to_string(minutes) + " min").c_str(),
                  row.name, run.seconds, minutes * 60.0 / run.seconds, run.cpu_seconds, run.peak_kib / 1024.0);
      std::fflush(stdout);
    }
    // Each source is removed before the next length is made, so the 10- and 60-minute files never
    // sit on disk together.
    fs::remove(source);
    fs::remove(out);
  }
  // The full run ends with the downmix table, and that table's result is the exit code.
  const int accuracy = downmix_accuracy(dir);
  fs::remove_all(dir);
  return accuracy;
}
