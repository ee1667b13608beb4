// "audio.decode": any audio (or video) file to a 16-bit PCM WAV file at a requested rate and channel
// count. The system decoder (FFmpeg here) is tried first; when it cannot take the file at all, the
// audio library's own decoders (miniaudio: WAV, FLAC, MP3, Ogg Vorbis, plus our Ogg Opus backend) run.
// Nothing survives the request.
#pragma once

#include <cstdint>
#include <string>

#include "dispatch.h"

namespace murlex::engine {

// Largest data chunk that keeps the whole WAV file (44-byte header included) below 4 GiB.
inline constexpr uint64_t kMaxWavDataBytes = 4294967251ull;

void register_audio_decode_handlers(HandlerTable& table);

// The whole method: reads the payload, checks, converts; returns {"path": destination as sent}.
Json decode_audio_file(const Json& payload);

// Fails with "Audio source must be preserved" when the destination names the source file (however
// spelled, links included); file-system query failures carry their own text.
void check_source_preserved(const std::string& source, const std::string& destination);

enum class SystemDecode { converted, not_available };

// The first attempt. Returns not_available, having touched nothing, when the system decoder cannot
// open the file or has no decoder for its first audio stream; every later failure throws and is final.
SystemDecode convert_with_system_decoder(const std::string& source, const std::string& destination,
                                         int sample_rate, int channels);

// The fallback, in fixed chunks of 16,384 samples.
void convert_with_audio_library(const std::string& source, const std::string& destination,
                                int sample_rate, int channels);

}  // namespace murlex::engine
