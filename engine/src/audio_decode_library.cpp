// The fallback conversion with miniaudio's decoders and its WAV encoder.
//
// Mono from a file whose channel count is no power of two (3, 5, 6, 7, ...): the decoder keeps the
// file's own channels (resampled, 16-bit) and the frames are averaged here. miniaudio's 16-bit mono
// downmix divides a signed channel sum by an unsigned channel count, which shifts every frame with a
// negative sum by a fixed offset for those counts; for 1, 2, 4 and 8 channels it is exact and stays
// in use, as does its channel mapping for stereo output.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "audio_decode.h"
#include "engine_error.h"
#include "miniaudio_config.h"
#include "opus_decoding_backend.h"
#include "staged_output.h"

namespace murlex::engine {

namespace {

constexpr ma_uint64 kChunkSamples = 16384;  // 32 KiB of 16-bit samples per read

class Decoder {
 public:
  ma_decoder decoder{};
  bool open = false;

  // `channels` 0 keeps the file's own channel count.
  bool init(const std::string& source, ma_uint32 channels, ma_uint32 sample_rate) {
    close();
    ma_decoding_backend_vtable* backends[] = {const_cast<ma_decoding_backend_vtable*>(opus_decoding_backend())};
    ma_decoder_config config = ma_decoder_config_init(ma_format_s16, channels, sample_rate);
    config.ppCustomBackendVTables = backends;
    config.customBackendCount = 1;
    open = ma_decoder_init_file(source.c_str(), &config, &decoder) == MA_SUCCESS;
    return open;
  }
  void close() {
    if (open) ma_decoder_uninit(&decoder);
    open = false;
  }
  ~Decoder() { close(); }
};

// miniaudio's 16-bit mono downmix is exact for 1, 2, 4 and 8 channels (0: unknown, left to it).
bool downmix_is_exact(ma_uint32 channels) { return (channels & (channels - 1)) == 0; }

// miniaudio's WAV encoder over a file handle of our own. Given only a path, the encoder ignores
// failures while it writes its last buffered bytes and the final header, so a full disk would end
// in a "converted" file missing its end; here every failed write or seek is remembered.
class Encoder {
 public:
  ma_encoder encoder{};
  FILE* file = nullptr;
  bool open = false;
  bool failed = false;

  // Closing finishes the header, so a partial file describes the frames written so far. False when
  // any byte did not reach the file.
  bool close() {
    if (open) ma_encoder_uninit(&encoder);
    open = false;
    if (file && std::fclose(file) != 0) failed = true;
    file = nullptr;
    return !failed;
  }
  ~Encoder() { close(); }
};

ma_result write_to_file(ma_encoder* encoder, const void* bytes, size_t count, size_t* written) {
  auto* self = static_cast<Encoder*>(encoder->pUserData);
  *written = std::fwrite(bytes, 1, count, self->file);
  if (*written == count && !std::ferror(self->file)) return MA_SUCCESS;
  self->failed = true;
  return MA_IO_ERROR;
}

ma_result seek_in_file(ma_encoder* encoder, ma_int64 offset, ma_seek_origin origin) {
  auto* self = static_cast<Encoder*>(encoder->pUserData);
  const int whence = origin == ma_seek_origin_start ? SEEK_SET : origin == ma_seek_origin_current ? SEEK_CUR : SEEK_END;
  if (fseeko(self->file, static_cast<off_t>(offset), whence) == 0) return MA_SUCCESS;
  self->failed = true;
  return MA_IO_ERROR;
}

// The average of each frame's channels, rounded down: for 1, 2, 4 and 8 channels exactly what
// miniaudio's own downmix gives.
void mix_to_mono(const int16_t* in, int16_t* out, size_t frames, int channels) {
  for (size_t f = 0; f < frames; ++f) {
    int32_t sum = 0;
    for (int c = 0; c < channels; ++c) sum += in[f * static_cast<size_t>(channels) + static_cast<size_t>(c)];
    int32_t average = sum / channels;
    if (sum % channels != 0 && sum < 0) --average;
    out[f] = static_cast<int16_t>(average);
  }
}

void invert(int16_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>(std::min(-int32_t{samples[i]}, int32_t{32767}));
}

}  // namespace

void convert_with_audio_library(const std::string& source, const std::string& destination,
                                int sample_rate, int channels, const DecodeProgress& progress) {
  const auto rate = static_cast<ma_uint32>(sample_rate);
  Decoder decoder;
  if (!decoder.init(source, static_cast<ma_uint32>(channels), rate)) {
    throw EngineError("The native decoder cannot read this audio file");
  }
  ma_uint32 file_channels = 0;
  bool mix_here = false;
  if (channels == 1 && ma_data_source_get_data_format(decoder.decoder.pBackend, nullptr, &file_channels, nullptr,
                                                      nullptr, 0) == MA_SUCCESS &&
      !downmix_is_exact(file_channels)) {
    if (!decoder.init(source, 0, rate)) throw EngineError("The native decoder cannot read this audio file");
    mix_here = true;
  }
  const bool inverted = murlex_decoder_inverts_polarity(&decoder.decoder) != 0;
  ma_uint32 decoded_channels = 0;
  if (ma_decoder_get_data_format(&decoder.decoder, nullptr, &decoded_channels, nullptr, nullptr, 0) != MA_SUCCESS ||
      decoded_channels == 0 || (!mix_here && decoded_channels != static_cast<ma_uint32>(channels))) {
    throw EngineError("The native decoder cannot read this audio file");
  }

  ma_encoder_config encoder_config = ma_encoder_config_init(
      ma_encoding_format_wav, ma_format_s16, static_cast<ma_uint32>(channels), static_cast<ma_uint32>(sample_rate));
  StagedOutput staged(destination);  // outlives the encoder, which closes its file first
  Encoder encoder;
  encoder.file = staged.open();
  if (!encoder.file ||
      ma_encoder_init(write_to_file, seek_in_file, &encoder, &encoder_config, &encoder.encoder) != MA_SUCCESS) {
    throw EngineError("Cannot create decoded audio");
  }
  encoder.open = true;

  // 16,384 output samples per chunk; a file with more channels than the output reads fewer frames.
  const ma_uint64 frames_per_read =
      std::max<ma_uint64>(1, kChunkSamples / std::max<ma_uint64>(decoded_channels, static_cast<ma_uint64>(channels)));
  std::vector<int16_t> decoded(frames_per_read * decoded_channels);
  std::vector<int16_t> mixed(mix_here ? frames_per_read : 0);
  uint64_t total_frames = 0;
  // The share done is the frames read over the length the decoder reports (unknown for some
  // streams: then only the end is told).
  ProgressSteps steps(progress);
  ma_uint64 length = 0;
  if (progress && ma_decoder_get_length_in_pcm_frames(&decoder.decoder, &length) != MA_SUCCESS) length = 0;
  for (;;) {
    ma_uint64 frames = 0;
    const ma_result read = ma_decoder_read_pcm_frames(&decoder.decoder, decoded.data(), frames_per_read, &frames);
    if (read != MA_SUCCESS && read != MA_AT_END) throw EngineError("Audio decoding failed");
    if (frames == 0) {
      if (total_frames == 0) throw EngineError("Audio file contains no samples");
      if (!encoder.close() || !staged.commit()) throw EngineError("Could not write decoded audio");
      steps.finish();
      return;
    }
    total_frames += frames;
    if (total_frames * static_cast<uint64_t>(channels) * 2 > kMaxWavDataBytes) {
      throw EngineError("Audio exceeds WAV size limit");
    }
    if (inverted) invert(decoded.data(), static_cast<size_t>(frames) * decoded_channels);
    const int16_t* output = decoded.data();
    if (!mixed.empty()) {
      mix_to_mono(decoded.data(), mixed.data(), static_cast<size_t>(frames), static_cast<int>(decoded_channels));
      output = mixed.data();
    }
    ma_uint64 written = 0;
    if (ma_encoder_write_pcm_frames(&encoder.encoder, output, frames, &written) != MA_SUCCESS ||
        written != frames) {
      throw EngineError("Could not write decoded audio");
    }
    steps.at(static_cast<int64_t>(std::min<uint64_t>(total_frames, length)), static_cast<int64_t>(length));
  }
}

}  // namespace murlex::engine
