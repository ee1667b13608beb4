// The first conversion attempt, through the system's general decoder: FFmpeg (libavformat,
// libavcodec, libswresample). It mirrors the "open, pick the first audio stream, ask for PCM" split:
// a file it cannot open or decode at all is "not available" and goes to the fallback; once the output
// is set up every failure is final. Failures carry the decoder's error code as an unsigned number.
#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio_decode.h"
#include "engine_error.h"
#include "engine_log.h"
#include "staged_output.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace murlex::engine {

namespace {

[[noreturn]] void fail_with_code(int code) {
  throw EngineError("Windows audio decode failed: " + std::to_string(static_cast<uint32_t>(code)));
}

// FFmpeg's messages below warning level follow the engine's debug switch, like every library's.
void ffmpeg_log(void* context, int level, const char* format, va_list args) {
  if (level > AV_LOG_WARNING && !engine_debug_enabled()) return;
  av_log_default_callback(context, level, format, args);
}

struct FormatCloser {
  void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
};
struct CodecFreer {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
};
struct SwrFreer {
  void operator()(SwrContext* p) const { swr_free(&p); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFreer {
  void operator()(AVFrame* p) const { av_frame_free(&p); }
};
struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

void put_u16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* at, uint32_t v) {
  put_u16(at, v & 0xffff);
  put_u16(at + 2, v >> 16);
}

void wav_header(uint8_t header[44], int sample_rate, int channels, uint32_t data_bytes) {
  std::memcpy(header, "RIFF", 4);
  put_u32(header + 4, data_bytes == 0 ? 0 : data_bytes + 36);
  std::memcpy(header + 8, "WAVEfmt ", 8);
  put_u32(header + 16, 16);
  put_u16(header + 20, 1);
  put_u16(header + 22, static_cast<uint32_t>(channels));
  put_u32(header + 24, static_cast<uint32_t>(sample_rate));
  put_u32(header + 28, static_cast<uint32_t>(sample_rate * channels * 2));
  put_u16(header + 32, static_cast<uint32_t>(channels * 2));
  put_u16(header + 34, 16);
  std::memcpy(header + 36, "data", 4);
  put_u32(header + 40, data_bytes);
}

// Converts decoded frames of whatever layout and rate the stream has to interleaved s16 at the
// requested rate and channels. A stream whose parameters change midway is re-set-up after draining
// what the old set-up still holds, so the output format itself never changes.
class Resampler {
 public:
  Resampler(int out_rate, int out_channels) : out_rate_(out_rate), out_channels_(out_channels) {
    av_channel_layout_default(&out_layout_, out_channels);
  }
  ~Resampler() {
    av_channel_layout_uninit(&out_layout_);
    av_channel_layout_uninit(&in_layout_);
  }

  // Returns an FFmpeg error code, 0 on success.
  int configure(const AVChannelLayout& layout, AVSampleFormat format, int rate) {
    av_channel_layout_uninit(&in_layout_);
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&layout) == 0) {
      if (layout.nb_channels <= 0) return AVERROR(EINVAL);
      av_channel_layout_default(&in_layout_, layout.nb_channels);
    } else if (int r = av_channel_layout_copy(&in_layout_, &layout); r < 0) {
      return r;
    }
    if (rate <= 0 || format == AV_SAMPLE_FMT_NONE) return AVERROR(EINVAL);
    in_format_ = format;
    in_rate_ = rate;
    SwrContext* raw = nullptr;
    int r = swr_alloc_set_opts2(&raw, &out_layout_, AV_SAMPLE_FMT_S16, out_rate_, &in_layout_, format, rate, 0,
                                nullptr);
    swr_.reset(raw);
    if (r < 0) return r;
    return swr_init(swr_.get());
  }

  bool matches(const AVFrame& frame) const {
    if (frame.format != in_format_ || frame.sample_rate != in_rate_) return false;
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) return frame.ch_layout.nb_channels == in_layout_.nb_channels;
    return av_channel_layout_compare(&frame.ch_layout, &in_layout_) == 0;
  }

  // Converts `count` input samples (nullptr: drain) into `out`; returns output frames or an error.
  int convert(const uint8_t** input, int count, std::vector<int16_t>& out) {
    const int capacity = swr_get_out_samples(swr_.get(), count);
    if (capacity < 0) return capacity;
    out.resize(static_cast<size_t>(capacity + 16) * static_cast<size_t>(out_channels_));
    uint8_t* target = reinterpret_cast<uint8_t*>(out.data());
    return swr_convert(swr_.get(), &target, capacity + 16, input, count);
  }

 private:
  int out_rate_;
  int out_channels_;
  AVChannelLayout out_layout_{};
  AVChannelLayout in_layout_{};
  AVSampleFormat in_format_ = AV_SAMPLE_FMT_NONE;
  int in_rate_ = 0;
  std::unique_ptr<SwrContext, SwrFreer> swr_;
};

// A failed write's text with the system's reason ("No space left on device"), so that a full disk
// can be told from a damaged file. errno is cleared before each checked step.
std::string write_failure(const char* what) {
  const int reason = errno;
  return reason != 0 ? std::string(what) + ": " + std::strerror(reason) : std::string(what);
}

// The file goes to a temporary name first (StagedOutput), so a failure at any point leaves the
// destination as it was.
class WavOutput {
 public:
  WavOutput(StagedOutput& staged, int sample_rate, int channels)
      : sample_rate_(sample_rate), channels_(channels), staged_(staged) {
    errno = 0;
    file_.reset(staged_.open());
    if (!file_) throw EngineError(write_failure("Cannot create decoded audio"));
    uint8_t header[44];
    wav_header(header, sample_rate_, channels_, 0);
    errno = 0;
    if (std::fwrite(header, 1, sizeof header, file_.get()) != sizeof header) {
      throw EngineError(write_failure("Cannot write audio header"));
    }
  }

  void write(const int16_t* samples, int frames) {
    if (frames <= 0) return;
    const uint64_t bytes = static_cast<uint64_t>(frames) * static_cast<uint64_t>(channels_) * 2;
    data_bytes_ += bytes;
    if (data_bytes_ > kMaxWavDataBytes) throw EngineError("Audio exceeds WAV size limit");
    errno = 0;
    if (std::fwrite(samples, 1, bytes, file_.get()) != bytes) throw EngineError(write_failure("Cannot write decoded audio"));
  }

  void finish() {
    if (data_bytes_ == 0) throw EngineError("Audio file contains no samples");
    uint8_t header[44];
    wav_header(header, sample_rate_, channels_, static_cast<uint32_t>(data_bytes_));
    FILE* f = file_.release();
    errno = 0;
    const bool ok = std::fseek(f, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, f) == sizeof header &&
                    std::fflush(f) == 0;
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed || !staged_.commit()) throw EngineError(write_failure("Cannot finish decoded audio"));
  }

 private:
  int sample_rate_;
  int channels_;
  uint64_t data_bytes_ = 0;
  StagedOutput& staged_;
  std::unique_ptr<FILE, FileCloser> file_;
};

}  // namespace

// What a RIFF/WAVE file's header chunks say it lasts. FFmpeg takes a WAV's length from its size on
// disk, so a file cut short would claim only what is left; the header keeps what was written.
// Uncompressed and companded audio (PCM, float, A-law, µ-law) lasts its data size over its byte rate.
// A compressed one (ADPCM and the like) does not: writers fill its byte rate loosely (FFmpeg writes
// the sample rate there), so its length is its frame count (the "fact" chunk), else its whole blocks
// times the samples each block holds (from the format's extension). -1 when the file is no WAV, its
// size fields hold the placeholders of a writer that never finished (0, or all ones), or a compressed
// file records neither count.
static int64_t wav_header_duration_ms(const std::string& source) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(source.c_str(), "rb"));
  if (!file) return -1;
  const auto u16 = [](const uint8_t* at) { return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8; };
  const auto u32 = [&](const uint8_t* at) { return u16(at) | u16(at + 2) << 16; };
  uint8_t riff[12];
  if (std::fread(riff, 1, sizeof riff, file.get()) != sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    return -1;
  }
  bool have_format = false;
  bool compressed = false;
  uint32_t sample_rate = 0, byte_rate = 0, block_align = 0, samples_per_block = 0;
  int64_t fact_frames = -1;
  int64_t data_length = -1;
  uint64_t at = 12;
  // Chunks in any order: the "fact" chunk may follow the data. Each step moves forward, and a file
  // of thousands of tiny chunks is no WAV worth reading to its end.
  for (int chunks = 0; chunks < 1024; ++chunks) {
    uint8_t head[8];
    if (fseeko(file.get(), static_cast<off_t>(at), SEEK_SET) != 0 ||
        std::fread(head, 1, sizeof head, file.get()) != sizeof head) {
      break;
    }
    const uint32_t length = u32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0 && !have_format) {
      uint8_t body[40] = {};
      const size_t got = std::fread(body, 1, std::min<size_t>(sizeof body, length), file.get());
      if (got < 16) return -1;
      have_format = true;
      uint32_t tag = u16(body);
      // WAVE_FORMAT_EXTENSIBLE names the real format in the first two bytes of its sub-format.
      if (tag == 0xFFFE && got >= 26) tag = u16(body + 24);
      compressed = tag != 1 && tag != 3 && tag != 6 && tag != 7;
      sample_rate = u32(body + 4);
      byte_rate = u32(body + 8);
      block_align = u16(body + 12);
      if (got >= 20 && u16(body + 16) >= 2) samples_per_block = u16(body + 18);
    } else if (std::memcmp(head, "fact", 4) == 0 && length >= 4) {
      uint8_t body[4];
      if (std::fread(body, 1, sizeof body, file.get()) == sizeof body) {
        const uint32_t frames = u32(body);
        if (frames != 0 && frames != 0xFFFFFFFFu) fact_frames = frames;
      }
    } else if (std::memcmp(head, "data", 4) == 0 && data_length < 0) {
      if (!have_format || length == 0 || length == 0xFFFFFFFFu) return -1;
      data_length = length;
      if (!compressed) break;
    }
    if (data_length >= 0 && fact_frames >= 0) break;
    at += 8 + static_cast<uint64_t>(length) + (length % 2);
  }
  if (data_length < 0) return -1;
  if (!compressed) {
    if (byte_rate == 0) return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(data_length) * 1000 / byte_rate);
  }
  if (sample_rate == 0) return -1;
  if (fact_frames >= 0) return fact_frames * 1000 / sample_rate;
  if (block_align > 0 && samples_per_block > 0) {
    const int64_t frames = data_length / block_align * static_cast<int64_t>(samples_per_block);
    return frames * 1000 / sample_rate;
  }
  return -1;
}

// Opens a local file with its stream information read; null when it cannot be opened or read.
// The source is a local file, whatever its name looks like: "file:" keeps a name such as
// "concat:a|b" from selecting another protocol, and the white list keeps playlist-like formats from
// reaching the network or other protocols.
static std::unique_ptr<AVFormatContext, FormatCloser> open_local_source(const std::string& source) {
  av_log_set_callback(ffmpeg_log);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* raw_format = nullptr;
  const int opened = avformat_open_input(&raw_format, ("file:" + source).c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) return nullptr;
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw_format);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) return nullptr;
  return format;
}

int64_t claimed_duration_ms(const std::string& source) {
  if (const int64_t wav = wav_header_duration_ms(source); wav >= 0) return wav;
  const auto format = open_local_source(source);
  if (!format) return -1;
  if (format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    // The first audio stream, the one converted.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0 && stream->time_base.den > 0) {
      return av_rescale_q(stream->duration, stream->time_base, AVRational{1, 1000});
    }
    break;
  }
  if (format->duration != AV_NOPTS_VALUE && format->duration > 0) return format->duration / (AV_TIME_BASE / 1000);
  return -1;
}

SystemDecode convert_with_system_decoder(const std::string& source, const std::string& destination,
                                         int sample_rate, int channels, const DecodeProgress& progress) {
  const auto format = open_local_source(source);
  if (!format) return SystemDecode::not_available;

  // The first audio stream; the demuxer drops packets of every other stream.
  int stream_index = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    AVStream* stream = format->streams[i];
    if (stream_index < 0 && stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      stream_index = static_cast<int>(i);
    } else {
      stream->discard = AVDISCARD_ALL;
    }
  }
  // FFmpeg's probing also "opens" text and image files; without an audio stream the file is simply
  // not something this decoder can convert.
  if (stream_index < 0) return SystemDecode::not_available;
  AVStream* stream = format->streams[stream_index];

  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return SystemDecode::not_available;
  std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
  if (!decoder) fail_with_code(AVERROR(ENOMEM));
  if (int r = avcodec_parameters_to_context(decoder.get(), stream->codecpar); r < 0) fail_with_code(r);
  decoder->pkt_timebase = stream->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return SystemDecode::not_available;

  Resampler resampler(sample_rate, channels);
  if (resampler.configure(decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate) < 0) {
    return SystemDecode::not_available;
  }

  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!packet || !frame) fail_with_code(AVERROR(ENOMEM));

  StagedOutput staged(destination);
  WavOutput output(staged, sample_rate, channels);
  std::vector<int16_t> converted;

  auto drain_resampler = [&] {
    for (;;) {
      const int frames = resampler.convert(nullptr, 0, converted);
      if (frames < 0) throw EngineError("Windows audio stream error");
      if (frames == 0) return;
      output.write(converted.data(), frames);
    }
  };

  // Takes every frame the decoder has ready; false once it reports the end of the stream.
  auto receive_frames = [&]() -> bool {
    for (;;) {
      const int r = avcodec_receive_frame(decoder.get(), frame.get());
      if (r == AVERROR(EAGAIN)) return true;
      if (r == AVERROR_EOF) return false;
      if (r == AVERROR_INVALIDDATA) continue;  // a damaged frame is skipped, as players do
      if (r < 0) throw EngineError("Windows audio stream error");
      if (!resampler.matches(*frame)) {
        drain_resampler();
        if (resampler.configure(frame->ch_layout, static_cast<AVSampleFormat>(frame->format),
                                frame->sample_rate) < 0) {
          throw EngineError("Audio format changed while decoding");
        }
      }
      const int frames = resampler.convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples,
                                           converted);
      av_frame_unref(frame.get());
      if (frames < 0) throw EngineError("Windows audio stream error");
      output.write(converted.data(), frames);
    }
  };

  // The share done is how far into the file the demuxer has read (a container that is no plain file
  // has no size, and then the packets' times over the stated length are used).
  ProgressSteps steps(progress);
  const int64_t source_bytes = format->pb ? avio_size(format->pb) : -1;
  const int64_t length = stream->duration != AV_NOPTS_VALUE && stream->duration > 0 ? stream->duration : -1;
  for (;;) {
    const int r = av_read_frame(format.get(), packet.get());
    if (r == AVERROR_EOF) break;
    if (r >= 0) {
      if (source_bytes > 0) {
        steps.at(avio_tell(format->pb), source_bytes);
      } else if (packet->stream_index == stream_index && packet->pts != AV_NOPTS_VALUE) {
        steps.at(packet->pts - (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0), length);
      }
    }
    if (r < 0) fail_with_code(r);
    if (packet->stream_index == stream_index) {
      const int sent = avcodec_send_packet(decoder.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent < 0 && sent != AVERROR_INVALIDDATA && sent != AVERROR(EAGAIN)) {
        throw EngineError("Windows audio stream error");
      }
      receive_frames();
    } else {
      av_packet_unref(packet.get());
    }
  }
  avcodec_send_packet(decoder.get(), nullptr);  // flush the decoder's delayed frames
  while (receive_frames()) {
  }
  drain_resampler();
  output.finish();
  steps.finish();
  return SystemDecode::converted;
}

}  // namespace murlex::engine
