/*
 * Plugs Ogg Opus into miniaudio's decoder: its openers wrap an opusfile handle in a custom data
 * source, opened either over miniaudio's stream callbacks or straight from a path. The data source
 * always reports 48 kHz stereo f32 and maps reads, seeks, cursor and length onto opusfile's PCM
 * positions. Its memory comes from miniaudio's allocation callbacks and goes back through them.
 */
#include "opus_decoding_backend.h"

#include <new>

#include <opusfile.h>

namespace murlex::engine {

namespace {

constexpr ma_uint32 kOpusRate = 48000;
constexpr ma_uint32 kOpusChannels = 2;

struct OpusSource {
  ma_data_source_base base;  // must stay first: miniaudio treats the struct as its data source
  OggOpusFile* file = nullptr;
  // The stream callbacks of miniaudio when opened through onInit.
  ma_read_proc on_read = nullptr;
  ma_seek_proc on_seek = nullptr;
  ma_tell_proc on_tell = nullptr;
  void* stream = nullptr;
};

// Fills up to frame_count interleaved stereo frames, calling opusfile repeatedly because one call
// may return fewer frames than asked.
ma_result opus_read(ma_data_source* source, void* frames_out, ma_uint64 frame_count, ma_uint64* frames_read) {
  auto* self = static_cast<OpusSource*>(source);
  auto* out = static_cast<float*>(frames_out);
  ma_uint64 done = 0;
  while (done < frame_count) {
    ma_uint64 want = frame_count - done;
    // Capping a call at 2^20 frames keeps want * 2 within int for opusfile's buffer size.
    if (want > 1 << 20) want = 1 << 20;
    const int got = op_read_float_stereo(self->file, out + done * kOpusChannels,
                                         static_cast<int>(want * kOpusChannels));
    if (got == OP_HOLE) continue;  // a gap in the page sequence: opusfile resumes after it
    // Frames already delivered are kept: an error after some output still reports success with
    // that count.
    if (got < 0) {
      if (frames_read) *frames_read = done;
      return done > 0 ? MA_SUCCESS : MA_ERROR;
    }
    if (got == 0) break;
    done += static_cast<ma_uint64>(got);
  }
  if (frames_read) *frames_read = done;
  // Only an empty read of a nonzero request reports MA_AT_END.
  return (done == 0 && frame_count > 0) ? MA_AT_END : MA_SUCCESS;
}

// Frame indices are 48 kHz samples per channel, the unit opusfile seeks in.
ma_result opus_seek(ma_data_source* source, ma_uint64 frame_index) {
  auto* self = static_cast<OpusSource*>(source);
  return op_pcm_seek(self->file, static_cast<ogg_int64_t>(frame_index)) == 0 ? MA_SUCCESS : MA_ERROR;
}

// The format is fixed whatever the file's own layout, so the channel map is always the default
// stereo map.
ma_result opus_get_data_format(ma_data_source*, ma_format* format, ma_uint32* channels,
                               ma_uint32* sample_rate, ma_channel* channel_map, size_t channel_map_cap) {
  if (format) *format = ma_format_f32;
  if (channels) *channels = kOpusChannels;
  if (sample_rate) *sample_rate = kOpusRate;
  if (channel_map) {
    ma_channel_map_init_standard(ma_standard_channel_map_default, channel_map, channel_map_cap, kOpusChannels);
  }
  return MA_SUCCESS;
}

ma_result opus_get_cursor(ma_data_source* source, ma_uint64* cursor) {
  const ogg_int64_t at = op_pcm_tell(static_cast<OpusSource*>(source)->file);
  *cursor = at < 0 ? 0 : static_cast<ma_uint64>(at);
  return at < 0 ? MA_ERROR : MA_SUCCESS;
}

// A negative total, as for an unseekable stream, becomes length 0 with MA_NOT_IMPLEMENTED.
ma_result opus_get_length(ma_data_source* source, ma_uint64* length) {
  const ogg_int64_t total = op_pcm_total(static_cast<OpusSource*>(source)->file, -1);
  *length = total < 0 ? 0 : static_cast<ma_uint64>(total);
  return total < 0 ? MA_NOT_IMPLEMENTED : MA_SUCCESS;
}

ma_data_source_vtable kSourceVtable = {opus_read, opus_seek, opus_get_data_format, opus_get_cursor,
                                       opus_get_length, nullptr, 0};

// opusfile's stream callbacks over miniaudio's.
int stream_read(void* p, unsigned char* buffer, int bytes) {
  auto* self = static_cast<OpusSource*>(p);
  size_t got = 0;
  const ma_result r = self->on_read(self->stream, buffer, static_cast<size_t>(bytes), &got);
  // MA_AT_END still hands over the bytes read; a count of 0 is how opusfile sees the end of the
  // stream.
  if (r != MA_SUCCESS && r != MA_AT_END) return -1;
  return static_cast<int>(got);
}

int stream_seek(void* p, opus_int64 offset, int whence) {
  auto* self = static_cast<OpusSource*>(p);
  // Any whence other than SEEK_SET and SEEK_CUR is taken as SEEK_END.
  const ma_seek_origin origin = whence == SEEK_SET ? ma_seek_origin_start
                                : whence == SEEK_CUR ? ma_seek_origin_current
                                                     : ma_seek_origin_end;
  return self->on_seek(self->stream, offset, origin) == MA_SUCCESS ? 0 : -1;
}

opus_int64 stream_tell(void* p) {
  auto* self = static_cast<OpusSource*>(p);
  ma_int64 at = 0;
  return self->on_tell(self->stream, &at) == MA_SUCCESS ? at : -1;
}

// The opusfile handle is freed before the object is destroyed and its memory returned.
void destroy_source(OpusSource* self, const ma_allocation_callbacks* allocation) {
  if (self->file) op_free(self->file);
  self->~OpusSource();
  ma_free(self, allocation);
}

// Allocates the source, lets `open` fill in its opusfile handle (it may first set the stream
// callbacks), and makes it a miniaudio data source; everything is released again on failure.
template <typename Open>
ma_result init_source(const ma_allocation_callbacks* allocation, ma_data_source** backend, Open open) {
  void* memory = ma_malloc(sizeof(OpusSource), allocation);
  if (!memory) return MA_OUT_OF_MEMORY;
  // Placement new over miniaudio-allocated memory, so destroy_source must run the destructor
  // explicitly.
  auto* self = new (memory) OpusSource();
  self->file = open(*self);
  if (!self->file) {
    destroy_source(self, allocation);
    return MA_INVALID_FILE;
  }
  ma_data_source_config config = ma_data_source_config_init();
  config.vtable = &kSourceVtable;
  // The base is initialised only after opening succeeds, so the failure paths here never need
  // ma_data_source_uninit.
  if (ma_data_source_init(&config, &self->base) != MA_SUCCESS) {
    destroy_source(self, allocation);
    return MA_ERROR;
  }
  *backend = &self->base;
  return MA_SUCCESS;
}

ma_result backend_init(void*, ma_read_proc on_read, ma_seek_proc on_seek, ma_tell_proc on_tell, void* stream,
                       const ma_decoding_backend_config*, const ma_allocation_callbacks* allocation,
                       ma_data_source** backend) {
  return init_source(allocation, backend, [&](OpusSource& self) {
    self.on_read = on_read;
    self.on_seek = on_seek;
    self.on_tell = on_tell;
    self.stream = stream;
    // The OpusSource itself is the stream pointer that opusfile passes back to stream_read,
    // stream_seek and stream_tell.
    static const OpusFileCallbacks callbacks = {stream_read, stream_seek, stream_tell, nullptr};
    int error = 0;
    return op_open_callbacks(&self, &callbacks, nullptr, 0, &error);
  });
}

ma_result backend_init_file(void*, const char* path, const ma_decoding_backend_config*,
                            const ma_allocation_callbacks* allocation, ma_data_source** backend) {
  // Opening by path lets opusfile read the file itself; the stream callbacks stay unset.
  return init_source(allocation, backend, [&](OpusSource&) {
    int error = 0;
    return op_open_file(path, &error);
  });
}

void backend_uninit(void*, ma_data_source* backend, const ma_allocation_callbacks* allocation) {
  auto* self = static_cast<OpusSource*>(backend);
  ma_data_source_uninit(&self->base);
  destroy_source(self, allocation);
}

// The two null slots leave wide-character paths and in-memory data without an opener here.
const ma_decoding_backend_vtable kBackendVtable = {backend_init, backend_init_file, nullptr, nullptr,
                                                    backend_uninit};

}  // namespace

const ma_decoding_backend_vtable* opus_decoding_backend() { return &kBackendVtable; }

}  // namespace murlex::engine
