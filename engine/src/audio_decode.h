// "audio.decode": any audio (or video) file to a 16-bit PCM WAV file at a requested rate and channel
// count. The system decoder (FFmpeg here) is tried first; when it cannot take the file at all, the
// audio library's own decoders (miniaudio: WAV, FLAC, MP3, Ogg Vorbis, plus our Ogg Opus backend) run.
// Nothing survives the request.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dispatch.h"

namespace murlex::engine {

// Largest data chunk that keeps the whole WAV file (44-byte header included) below 4 GiB.
inline constexpr uint64_t kMaxWavDataBytes = 4294967251ull;

void register_audio_decode_handlers(HandlerTable& table);

// Told the share of the source read so far (0 to 1), each time it has grown by at least a
// thousandth; never told a smaller share than before. The method's caller hears it as
// "audio.progress" events {"share"} before the reply.
using DecodeProgress = std::function<void(double share)>;

// Turns positions into DecodeProgress calls: whole thousandths only, rising only.
class ProgressSteps {
 public:
  explicit ProgressSteps(DecodeProgress report) : report_(std::move(report)) {}
  // `done` of `total` units; nothing happens while the total is unknown (0 or less).
  void at(int64_t done, int64_t total);
  // The whole source was read.
  void finish() { at(1, 1); }

 private:
  DecodeProgress report_;
  int last_ = -1;
};

// The whole method: reads the payload, checks, converts; returns {"path": destination as sent}.
Json decode_audio_file(const Json& payload, const DecodeProgress& progress = {});

// Fails with "Audio source must be preserved" when the destination names the source file (however
// spelled, links included); file-system query failures carry their own text.
void check_source_preserved(const std::string& source, const std::string& destination);

// "audio.duration": {"source"} → {"duration_ms": what the source's headers say it lasts, or null}.
// A caller compares it with the decoded audio to tell a damaged file from a short one.
Json audio_file_duration(const Json& payload);

enum class SystemDecode { converted, not_available };

// The first attempt. Returns not_available, having touched nothing, when the system decoder cannot
// open the file or has no decoder for its first audio stream; every later failure throws and is final.
SystemDecode convert_with_system_decoder(const std::string& source, const std::string& destination,
                                         int sample_rate, int channels, const DecodeProgress& progress = {});

// How long the source says it lasts, in milliseconds, from what its headers record (an MP3's frame
// count, a WAV's data size, a FLAC's sample count, a container's track length); -1 when it records
// nothing to trust (a WAV whose size fields were never filled in, a file the system decoder cannot
// open). A length guessed from the first frames' bit rate is no claim:
// a variable-rate file without a frame count would seem to be missing audio it never had.
int64_t claimed_duration_ms(const std::string& source);

// The fallback, in fixed chunks of 16,384 samples.
void convert_with_audio_library(const std::string& source, const std::string& destination,
                                int sample_rate, int channels, const DecodeProgress& progress = {});

}  // namespace murlex::engine
