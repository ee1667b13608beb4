// The fallback conversion with miniaudio's decoders and its WAV encoder.
//
// The decoder hands us 32-bit float at the requested rate and channels and we make the 16-bit
// samples ourselves: miniaudio's own 16-bit mono downmix divides a signed channel sum by an unsigned
// channel count, which shifts every negative frame of a 3-, 5-, 6- or 7-channel file by a fixed
// offset. Its float downmix is the plain average of all channels.
#include <cmath>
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
  ~Decoder() {
    if (open) ma_decoder_uninit(&decoder);
  }
};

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

// Full scale 1.0 is 32768, so 16-bit input comes back unchanged; beyond full scale clips, and a
// value that is not a number (a broken decoder) becomes silence.
void float_to_s16(const float* in, int16_t* out, size_t count, bool invert) {
  for (size_t i = 0; i < count; ++i) {
    float x = invert ? -in[i] : in[i];
    if (std::isnan(x)) x = 0;
    const float scaled = std::fmin(std::fmax(x * 32768.0f, -32768.0f), 32767.0f);
    out[i] = static_cast<int16_t>(std::lrint(scaled));
  }
}

}  // namespace

void convert_with_audio_library(const std::string& source, const std::string& destination,
                                int sample_rate, int channels) {
  ma_decoding_backend_vtable* backends[] = {const_cast<ma_decoding_backend_vtable*>(opus_decoding_backend())};
  ma_decoder_config decoder_config =
      ma_decoder_config_init(ma_format_f32, static_cast<ma_uint32>(channels), static_cast<ma_uint32>(sample_rate));
  decoder_config.ppCustomBackendVTables = backends;
  decoder_config.customBackendCount = 1;

  Decoder decoder;
  if (ma_decoder_init_file(source.c_str(), &decoder_config, &decoder.decoder) != MA_SUCCESS) {
    throw EngineError("The native decoder cannot read this audio file");
  }
  decoder.open = true;
  const bool invert = murlex_decoder_inverts_polarity(&decoder.decoder) != 0;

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

  const ma_uint64 frames_per_read = kChunkSamples / static_cast<ma_uint64>(channels);
  std::vector<float> decoded(kChunkSamples);
  std::vector<int16_t> buffer(kChunkSamples);
  uint64_t total_frames = 0;
  for (;;) {
    ma_uint64 frames = 0;
    const ma_result read = ma_decoder_read_pcm_frames(&decoder.decoder, decoded.data(), frames_per_read, &frames);
    if (read != MA_SUCCESS && read != MA_AT_END) throw EngineError("Audio decoding failed");
    if (frames == 0) {
      if (total_frames == 0) throw EngineError("Audio file contains no samples");
      if (!encoder.close() || !staged.commit()) throw EngineError("Could not write decoded audio");
      return;
    }
    total_frames += frames;
    if (total_frames * static_cast<uint64_t>(channels) * 2 > kMaxWavDataBytes) {
      throw EngineError("Audio exceeds WAV size limit");
    }
    float_to_s16(decoded.data(), buffer.data(), static_cast<size_t>(frames) * static_cast<size_t>(channels), invert);
    ma_uint64 written = 0;
    if (ma_encoder_write_pcm_frames(&encoder.encoder, buffer.data(), frames, &written) != MA_SUCCESS ||
        written != frames) {
      throw EngineError("Could not write decoded audio");
    }
  }
}

}  // namespace murlex::engine
