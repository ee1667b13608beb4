#include "audio_decode.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_failure_text.h"

using namespace murlex::engine;
namespace fs = std::filesystem;

namespace {

struct WavInfo {
  bool valid = false;
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0, byte_rate = 0, riff_size = 0;
  uint64_t frames = 0;
  double rms = 0;
  uint64_t file_size = 0;
  std::vector<int16_t> samples;
};

uint32_t u32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }
uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Walks the RIFF chunks of a 16-bit PCM file; enough to check what the converter wrote.
WavInfo read_wav(const fs::path& path) {
  WavInfo info;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  info.file_size = bytes.size();
  if (bytes.size() < 12 || std::string(bytes.begin(), bytes.begin() + 4) != "RIFF") return info;
  info.riff_size = u32(&bytes[4]);
  size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id(bytes.begin() + at, bytes.begin() + at + 4);
    const uint32_t size = u32(&bytes[at + 4]);
    const unsigned char* body = &bytes[at + 8];
    if (id == "fmt ") {
      info.format = u16(body);
      info.channels = u16(body + 2);
      info.rate = u32(body + 4);
      info.byte_rate = u32(body + 8);
      info.bits = u16(body + 14);
    } else if (id == "data") {
      const size_t usable = std::min<size_t>(size, bytes.size() - at - 8);
      if (info.channels) info.frames = usable / (2u * info.channels);
      double sum = 0;
      for (size_t i = 0; i + 1 < usable; i += 2) {
        const int16_t sample = static_cast<int16_t>(u16(body + i));
        info.samples.push_back(sample);
        sum += static_cast<double>(sample) * sample;
      }
      info.rms = usable ? std::sqrt(sum / (usable / 2.0)) : 0;
      info.valid = true;
    }
    at += 8 + size + (size & 1);
  }
  return info;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void put_le(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A plain 16-bit PCM WAV file with `channels` interleaved channels.
void write_wav(const fs::path& path, int rate, int channels, const std::vector<int16_t>& interleaved) {
  const uint32_t data = static_cast<uint32_t>(interleaved.size() * 2);
  std::string bytes = "RIFF";
  put_le(bytes, 36 + data, 4);
  bytes += "WAVEfmt ";
  put_le(bytes, 16, 4);
  put_le(bytes, 1, 2);
  put_le(bytes, static_cast<uint32_t>(channels), 2);
  put_le(bytes, static_cast<uint32_t>(rate), 4);
  put_le(bytes, static_cast<uint32_t>(rate * channels * 2), 4);
  put_le(bytes, static_cast<uint32_t>(channels * 2), 2);
  put_le(bytes, 16, 2);
  bytes += "data";
  put_le(bytes, data, 4);
  for (int16_t s : interleaved) put_le(bytes, static_cast<uint16_t>(s), 2);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

class AudioDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/murlex-audio-decode-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    const std::string d = dir_.string();
    const std::string q = " -loglevel error -y ";
    const std::string commands[] = {
        // Two seconds of two tones, 44.1 kHz stereo, then the same in every format we read.
        "sox -n -r 44100 -c 2 -b 16 " + d + "/tone.wav synth 2 sine 440 sine 660 gain -3",
        "sox " + d + "/tone.wav " + d + "/tone.flac",
        "ffmpeg" + q + "-i " + d + "/tone.wav -c:a libmp3lame -b:a 128k " + d + "/tone.mp3",
        "ffmpeg" + q + "-i " + d + "/tone.wav -c:a libvorbis " + d + "/tone.ogg",
        "opusenc --quiet " + d + "/tone.wav " + d + "/tone.opus",
        // One second at 44.1 kHz stereo, then a second link at 22.05 kHz mono in the same Ogg file.
        "sox -n -r 44100 -c 2 -b 16 " + d + "/a.wav synth 1 sine 440 gain -3",
        "sox -n -r 22050 -c 1 -b 16 " + d + "/b.wav synth 1 sine 660 gain -3",
        "oggenc -Q " + d + "/a.wav -o " + d + "/a.ogg && oggenc -Q " + d + "/b.wav -o " + d + "/b.ogg && cat " +
            d + "/a.ogg " + d + "/b.ogg > " + d + "/chained.ogg",
        // A twentieth of a second: its output fits in one write buffer.
        "sox -n -r 44100 -c 2 -b 16 " + d + "/blip.wav synth 0.05 sine 440 gain -3",
        "ffmpeg" + q + "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 -i " + d +
            "/tone.wav -c:v mpeg4 -c:a aac -shortest " + d + "/video.mp4",
        // Variable-rate MP3 without the frame-count header: its length is only guessed from the bit rate.
        "ffmpeg" + q + "-i " + d + "/tone.wav -c:a libmp3lame -q:a 9 -write_xing 0 " + d + "/guessed.mp3",
        // The same 16 kHz stereo audio as A-law and µ-law, in AIFF-C and in WAV.
        "sox -n -r 16000 -c 2 -b 16 " + d + "/g711.wav synth 0.5 sine 300 sine 500 gain -3",
        "ffmpeg" + q + "-i " + d + "/g711.wav -c:a pcm_alaw -f aiff " + d + "/alaw.aifc",
        "ffmpeg" + q + "-i " + d + "/g711.wav -c:a pcm_alaw " + d + "/alaw.wav",
        "ffmpeg" + q + "-i " + d + "/g711.wav -c:a pcm_mulaw -f aiff " + d + "/ulaw.aifc",
        "ffmpeg" + q + "-i " + d + "/g711.wav -c:a pcm_mulaw " + d + "/ulaw.wav",
        // ADPCM WAVs as FFmpeg writes them: their byte rate field holds the sample rate, not bytes.
        "ffmpeg" + q + "-f lavfi -i sine=frequency=440:sample_rate=16000:duration=3.5 -c:a adpcm_ms " + d + "/ms.wav",
        "ffmpeg" + q + "-f lavfi -i sine=frequency=440:sample_rate=16000:duration=3.6 -c:a adpcm_ima_wav " + d +
            "/ima.wav",
        "ffmpeg" + q + "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=4.5 -ac 2 -c:a adpcm_ms " + d +
            "/ms-stereo.wav",
        "ffmpeg" + q + "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=4.5 -ac 2 -c:a adpcm_ima_wav " + d +
            "/ima-stereo.wav",
    };
    for (const auto& c : commands) ASSERT_EQ(std::system(c.c_str()), 0) << c;
    // A valid WAV container whose audio stream holds no samples.
    const unsigned char empty[44] = {'R', 'I', 'F', 'F', 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                     16, 0, 0, 0, 1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0,
                                     4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::ofstream(dir_ / "empty.wav", std::ios::binary).write(reinterpret_cast<const char*>(empty), 44);
    std::ofstream(dir_ / "notes.txt") << "this is not audio at all\n";
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static fs::path src(const std::string& name) { return dir_ / name; }
  static fs::path out(const std::string& name) { return dir_ / ("out-" + name + ".wav"); }

  static fs::path dir_;
};
fs::path AudioDecode::dir_;

struct FormatCase {
  const char* file;
  int rate;
  int channels;
  double tolerance;  // lossy codecs add priming and padding
};

const FormatCase kFormats[] = {
    {"tone.wav", 16000, 1, 0.002}, {"tone.flac", 16000, 1, 0.002}, {"tone.mp3", 16000, 1, 0.05},
    {"tone.ogg", 16000, 1, 0.05},  {"tone.opus", 16000, 1, 0.05},  {"tone.wav", 48000, 2, 0.002},
    {"tone.opus", 8000, 2, 0.05},
};

void expect_converted(const fs::path& path, const FormatCase& c) {
  const WavInfo info = read_wav(path);
  ASSERT_TRUE(info.valid) << path;
  EXPECT_EQ(info.format, 1);
  EXPECT_EQ(info.bits, 16);
  EXPECT_EQ(info.channels, c.channels);
  EXPECT_EQ(info.rate, static_cast<uint32_t>(c.rate));
  EXPECT_EQ(info.byte_rate, static_cast<uint32_t>(c.rate * c.channels * 2));
  EXPECT_EQ(info.riff_size, info.file_size - 8);
  const double expected = 2.0 * c.rate;
  EXPECT_NEAR(static_cast<double>(info.frames), expected, expected * c.tolerance + 2);
  EXPECT_GT(info.rms, 3000) << "the tones must survive the conversion";
}

TEST_F(AudioDecode, SystemDecoderConvertsEveryFormat) {
  for (const auto& c : kFormats) {
    SCOPED_TRACE(c.file);
    const fs::path o = out(std::string("sys-") + c.file + std::to_string(c.rate));
    ASSERT_EQ(convert_with_system_decoder(src(c.file).string(), o.string(), c.rate, c.channels),
              SystemDecode::converted);
    expect_converted(o, c);
    EXPECT_EQ(fs::file_size(o), 44 + read_wav(o).frames * c.channels * 2);  // the plain 44-byte header
  }
}

TEST_F(AudioDecode, SystemDecoderTakesTheFirstAudioStreamOfAVideo) {
  const fs::path o = out("video");
  ASSERT_EQ(convert_with_system_decoder(src("video.mp4").string(), o.string(), 16000, 1), SystemDecode::converted);
  expect_converted(o, {"video.mp4", 16000, 1, 0.05});
}

TEST_F(AudioDecode, SystemDecoderFollowsAStreamWhoseFormatChanges) {
  const fs::path o = out("chained");
  ASSERT_EQ(convert_with_system_decoder(src("chained.ogg").string(), o.string(), 16000, 1), SystemDecode::converted);
  expect_converted(o, {"chained.ogg", 16000, 1, 0.05});  // both seconds, one output format
}

TEST_F(AudioDecode, AudioLibraryConvertsEveryFormatItKnows) {
  for (const auto& c : kFormats) {
    SCOPED_TRACE(c.file);
    const fs::path o = out(std::string("lib-") + c.file + std::to_string(c.rate));
    convert_with_audio_library(src(c.file).string(), o.string(), c.rate, c.channels);
    expect_converted(o, c);
  }
}

// Both paths tell how much of the source they have read: rising shares in whole thousandths,
// several of them on the way, ending at 1 once the file is converted.
TEST_F(AudioDecode, ConversionReportsRisingShares) {
  for (const bool library : {false, true}) {
    for (const auto& c : kFormats) {
      SCOPED_TRACE(std::string(library ? "library " : "system ") + c.file);
      std::vector<double> shares;
      const DecodeProgress progress = [&](double share) { shares.push_back(share); };
      const fs::path o = out(std::string(library ? "prog-lib-" : "prog-sys-") + c.file + std::to_string(c.rate));
      if (library) {
        convert_with_audio_library(src(c.file).string(), o.string(), c.rate, c.channels, progress);
      } else {
        ASSERT_EQ(convert_with_system_decoder(src(c.file).string(), o.string(), c.rate, c.channels, progress),
                  SystemDecode::converted);
      }
      ASSERT_FALSE(shares.empty());
      EXPECT_EQ(shares.back(), 1.0);
      EXPECT_GE(shares.size(), 2u) << "a two-second file is read in more than one step";
      for (size_t i = 0; i < shares.size(); ++i) {
        EXPECT_GE(shares[i], 0.0);
        EXPECT_EQ(shares[i] * 1000, std::round(shares[i] * 1000)) << "whole thousandths";
        if (i > 0) EXPECT_GT(shares[i], shares[i - 1]) << "at " << i;
      }
    }
  }
}

// A conversion that fails after it began writing leaves the destination as it was: an existing file
// keeps its bytes, a missing one is not created, and no temporary file stays behind.
TEST_F(AudioDecode, FailedConversionLeavesTheDestinationAlone) {
  using Convert = void (*)(const std::string&, const std::string&);
  struct Path {
    const char* name;
    Convert convert;
    const char* write_failure;
  };
  const Path paths[] = {
      {"system",
       [](const std::string& s, const std::string& d) {
         ASSERT_EQ(convert_with_system_decoder(s, d, 16000, 1), SystemDecode::converted);
       },
       "Cannot write decoded audio: File too large"},
      {"library", [](const std::string& s, const std::string& d) { convert_with_audio_library(s, d, 16000, 1); },
       "Could not write decoded audio"},
  };
  for (const auto& p : paths) {
    SCOPED_TRACE(p.name);
    const fs::path dir = dir_ / (std::string("keep-") + p.name);
    fs::create_directory(dir);
    const fs::path kept = dir / "kept.wav";
    const fs::path fresh = dir / "fresh.wav";
    std::ofstream(kept, std::ios::binary) << "earlier recording";

    // A stream without samples fails once the output is open.
    EXPECT_EQ(failure_of([&] { p.convert(src("empty.wav").string(), kept.string()); }),
              "Audio file contains no samples");
    EXPECT_EQ(failure_of([&] { p.convert(src("empty.wav").string(), fresh.string()); }),
              "Audio file contains no samples");

    // Writing fails part way: the file size limit stands in for a full disk.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 8192;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string failure = failure_of([&] { p.convert(src("tone.wav").string(), kept.string()); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(failure, p.write_failure);

    const std::string left = read_bytes(kept);
    EXPECT_TRUE(left == "earlier recording") << "kept.wav now holds " << left.size() << " other bytes";
    EXPECT_EQ(names_in(dir), std::set<std::string>{"kept.wav"});

    // A successful conversion replaces the file and keeps its permissions; through a link it
    // replaces the link's target and the link stays a link.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("kept.wav", dir / "link.wav");
    p.convert(src("tone.wav").string(), (dir / "link.wav").string());
    expect_converted(kept, {"tone.wav", 16000, 1, 0.002});
    EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
    EXPECT_EQ(names_in(dir), (std::set<std::string>{"kept.wav", "link.wav"}));
  }
}

TEST_F(AudioDecode, UnreadableFileFallsThroughAndLeavesNoOutput) {
  const fs::path o = out("text");
  EXPECT_EQ(convert_with_system_decoder(src("notes.txt").string(), o.string(), 16000, 1),
            SystemDecode::not_available);
  EXPECT_FALSE(fs::exists(o));
  EXPECT_EQ(failure_of([&] { convert_with_audio_library(src("notes.txt").string(), o.string(), 16000, 1); }),
            "The native decoder cannot read this audio file");
  EXPECT_FALSE(fs::exists(o));
}

// What a file's headers say it lasts, which a damaged file's decoded audio falls short of: the MP3
// frame count, FLAC sample count and WAV data size stay what they were when the file is cut.
TEST_F(AudioDecode, ClaimedDurationComesFromTheHeadersOnly) {
  const auto cut = [&](const char* name, double share) {
    const fs::path copy = dir_ / (std::string("cut-") + name);
    fs::copy_file(src(name), copy, fs::copy_options::overwrite_existing);
    fs::resize_file(copy, static_cast<uintmax_t>(static_cast<double>(fs::file_size(copy)) * share));
    return copy;
  };
  struct Case {
    fs::path file;
    int64_t low, high;  // -1, -1: no claim
  };
  const Case cases[] = {
      {src("tone.wav"), 1990, 2010},      {src("tone.flac"), 1990, 2010}, {src("tone.mp3"), 1990, 2060},
      {cut("tone.wav", 0.3), 1990, 2010}, {cut("tone.flac", 0.3), 1990, 2010}, {cut("tone.mp3", 0.1), 1990, 2060},
      {src("guessed.mp3"), -1, -1},       {src("notes.txt"), -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const int64_t claimed = claimed_duration_ms(c.file.string());
    EXPECT_GE(claimed, c.low);
    EXPECT_LE(claimed, c.high);
  }
  // The request: the claim, or null; the half of an MP3 that is left decodes to about half of it.
  const fs::path half = cut("tone.mp3", 0.5);
  EXPECT_NEAR(audio_file_duration(Json{{"source", half.string()}})["duration_ms"].get<double>(), 2000, 60);
  EXPECT_TRUE(audio_file_duration(Json{{"source", src("guessed.mp3").string()}})["duration_ms"].is_null());
  decode_audio_file(Json{{"source", half.string()}, {"destination", out("claim").string()}});
  EXPECT_LT(read_wav(out("claim")).frames, 16000 * 1.5);
}

// A compressed WAV lasts its frame count ("fact"), else its whole blocks times the samples per
// block; never its byte rate, which FFmpeg fills with the sample rate for ADPCM. The claim must match
// what decodes, within one block, or a whole file would be taken for a damaged one.
TEST_F(AudioDecode, CompressedWavClaimsWhatDecodes) {
  // The same file with its "fact" chunk renamed to one that readers skip.
  const auto without_fact = [&](const char* name) {
    std::ifstream in(src(name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = bytes.find("fact");
    EXPECT_NE(at, std::string::npos) << name;
    if (at != std::string::npos) bytes.replace(at, 4, "JUNK");
    const fs::path copy = dir_ / (std::string("nofact-") + name);
    std::ofstream(copy, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return copy;
  };
  struct Case {
    fs::path file;
    double seconds;   // what the source holds
    double block_ms;  // one block's samples over the rate
  };
  const Case cases[] = {
      {src("ms.wav"), 3.5, 2036 / 16.0},           {src("ima.wav"), 3.6, 2041 / 16.0},
      {src("ms-stereo.wav"), 4.5, 1012 / 22.05},   {src("ima-stereo.wav"), 4.5, 1017 / 22.05},
      {without_fact("ms.wav"), 3.5, 2036 / 16.0},  {without_fact("ima.wav"), 3.6, 2041 / 16.0},
      {without_fact("ms-stereo.wav"), 4.5, 1012 / 22.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.filename().string());
    const int64_t claimed = claimed_duration_ms(c.file.string());
    const fs::path o = out("adpcm-" + c.file.stem().string());
    decode_audio_file(Json{{"source", c.file.string()}, {"destination", o.string()}});
    const double decoded_ms = static_cast<double>(read_wav(o).frames) / 16.0;
    EXPECT_NEAR(decoded_ms, c.seconds * 1000, c.block_ms + 2) << "the fixture itself";
    EXPECT_NEAR(static_cast<double>(claimed), decoded_ms, c.block_ms + 2);
  }
  // Cut short, the file still claims its whole length, so the loss shows.
  const fs::path cut = dir_ / "cut-ms.wav";
  fs::copy_file(src("ms.wav"), cut, fs::copy_options::overwrite_existing);
  fs::resize_file(cut, fs::file_size(cut) / 3);
  EXPECT_NEAR(static_cast<double>(claimed_duration_ms(cut.string())), 3500, 2036 / 16.0 + 2);
}

TEST_F(AudioDecode, UnwritableDestination) {
  const std::string o = (dir_ / "no-such-dir" / "out.wav").string();
  EXPECT_EQ(failure_of([&] { convert_with_system_decoder(src("tone.wav").string(), o, 16000, 1); }),
            "Cannot create decoded audio: No such file or directory");
  EXPECT_EQ(failure_of([&] { convert_with_audio_library(src("tone.wav").string(), o, 16000, 1); }),
            "Cannot create decoded audio");
}

// /dev/full opens for writing and then refuses every byte, as a full disk does. Neither path may
// report success, also when the whole output is still in a write buffer at the end.
TEST_F(AudioDecode, DestinationThatTakesNoBytesFails) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  struct Case {
    const char* file;
    const char* system;
    const char* library;
  };
  const Case cases[] = {
      {"blip.wav", "Cannot finish decoded audio: No space left on device", "Could not write decoded audio"},
      {"tone.wav", "Cannot write decoded audio: No space left on device", "Could not write decoded audio"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { convert_with_system_decoder(src(c.file).string(), "/dev/full", 16000, 1); }),
              c.system)
        << c.file;
    EXPECT_EQ(failure_of([&] { convert_with_audio_library(src(c.file).string(), "/dev/full", 16000, 1); }),
              c.library)
        << c.file;
  }
}

// The fallback's mono downmix is the average of all channels whatever their number. A tone on the
// last channel alone must come out at 1/channels of its level, its negative half included.
TEST_F(AudioDecode, AudioLibraryDownmixesAnyChannelCountToTheAverage) {
  constexpr int kRate = 16000;  // the output rate too, so no resampling blurs the comparison
  constexpr int kFrames = 4000;
  std::vector<int16_t> tone(kFrames);
  for (int i = 0; i < kFrames; ++i) tone[i] = static_cast<int16_t>(std::lround(24000 * std::sin(i * 0.05)));
  for (int channels : {1, 2, 3, 5, 6, 7, 8}) {
    SCOPED_TRACE(channels);
    std::vector<int16_t> interleaved(static_cast<size_t>(kFrames) * channels, 0);
    for (int i = 0; i < kFrames; ++i) interleaved[static_cast<size_t>(i) * channels + channels - 1] = tone[i];
    const fs::path in = dir_ / ("mix-" + std::to_string(channels) + ".wav");
    const fs::path o = out("mix-" + std::to_string(channels));
    write_wav(in, kRate, channels, interleaved);
    convert_with_audio_library(in.string(), o.string(), kRate, 1);
    const WavInfo info = read_wav(o);
    ASSERT_EQ(info.samples.size(), static_cast<size_t>(kFrames));
    double worst = 0;
    for (int i = 0; i < kFrames; ++i) {
      worst = std::max(worst, std::abs(info.samples[i] - static_cast<double>(tone[i]) / channels));
    }
    EXPECT_LE(worst, 1.0);
    if (channels == 1) {
      EXPECT_EQ(info.samples, tone) << "16-bit mono must pass through unchanged";
    }
  }
}

// A-law and µ-law decode the same from AIFF-C as from WAV, on both paths, and with the polarity of
// the audio they were made from.
TEST_F(AudioDecode, CompandedAiffcKeepsItsPolarity) {
  const std::vector<int16_t> original = read_wav(src("g711.wav")).samples;
  ASSERT_FALSE(original.empty());
  for (const std::string codec : {"alaw", "ulaw"}) {
    SCOPED_TRACE(codec);
    // System and fallback, from AIFF-C and from WAV: four identical results, stereo as it is.
    std::vector<std::vector<int16_t>> stereo;
    for (const std::string& file : {codec + ".aifc", codec + ".wav"}) {
      const fs::path sys = out("sys-" + file), lib = out("lib-" + file);
      ASSERT_EQ(convert_with_system_decoder(src(file).string(), sys.string(), 16000, 2), SystemDecode::converted);
      convert_with_audio_library(src(file).string(), lib.string(), 16000, 2);
      stereo.push_back(read_wav(sys).samples);
      stereo.push_back(read_wav(lib).samples);
    }
    for (size_t i = 1; i < stereo.size(); ++i) {
      ASSERT_EQ(stereo[i].size(), stereo[0].size()) << "decode " << i;
      size_t differing = 0;
      for (size_t k = 0; k < stereo[0].size(); ++k) differing += stereo[i][k] != stereo[0][k];
      EXPECT_EQ(differing, 0u) << "decode " << i;
    }
    // Companding error stays small against the 16-bit original; inverted audio would be far off.
    ASSERT_EQ(stereo[1].size(), original.size());
    double error = 0, signal = 0;
    for (size_t i = 0; i < original.size(); ++i) {
      error += std::pow(stereo[1][i] - original[i], 2);
      signal += std::pow(original[i], 2);
    }
    EXPECT_GT(10 * std::log10(signal / error), 25) << "SNR of the fallback against the original, dB";

    // Mixed to mono by the fallback, both containers still agree sample for sample.
    const fs::path aifc_mono = out("lib-mono-" + codec + ".aifc"), wav_mono = out("lib-mono-" + codec + ".wav");
    convert_with_audio_library(src(codec + ".aifc").string(), aifc_mono.string(), 16000, 1);
    convert_with_audio_library(src(codec + ".wav").string(), wav_mono.string(), 16000, 1);
    const auto from_aifc = read_wav(aifc_mono).samples, from_wav = read_wav(wav_mono).samples;
    ASSERT_EQ(from_aifc.size(), from_wav.size());
    size_t differing = 0;
    for (size_t k = 0; k < from_wav.size(); ++k) differing += from_aifc[k] != from_wav[k];
    EXPECT_EQ(differing, 0u);
  }
}

TEST_F(AudioDecode, SourceMustBePreserved) {
  const std::string tone = src("tone.wav").string();
  fs::create_symlink(src("tone.wav"), dir_ / "link.wav");
  fs::create_hard_link(src("tone.wav"), dir_ / "hard.wav");
  for (const std::string& d : {tone, dir_.string() + "/./tone.wav", dir_.string() + "//x/../tone.wav",
                               (dir_ / "link.wav").string(), (dir_ / "hard.wav").string()}) {
    EXPECT_EQ(failure_of([&] { check_source_preserved(tone, d); }), "Audio source must be preserved") << d;
  }
  EXPECT_EQ(failure_of([&] { check_source_preserved(tone, (dir_ / "other.wav").string()); }), "<no error>");
  EXPECT_EQ(failure_of([&] { check_source_preserved(tone, src("tone.flac").string()); }), "<no error>");
  fs::remove(dir_ / "link.wav");
  fs::remove(dir_ / "hard.wav");
}

}  // namespace
