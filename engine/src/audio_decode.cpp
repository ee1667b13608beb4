/*
 * Registers the audio decode and duration methods and carries out the decode request. It checks
 * the requested rate and channels and refuses a destination that names the source or is no regular
 * file. It then runs the system decoder and falls back to the audio library only when that reports
 * not_available. ProgressSteps turns either converter's positions into rising thousandths, sent as
 * "audio.progress" events.
 */
#include "audio_decode.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine_error.h"
#include "payload_readers.h"

namespace murlex::engine {

namespace fs = std::filesystem;

void register_audio_decode_handlers(HandlerTable& table) {
  table.add("audio.decode", [](const Json& payload, RequestContext& request) {
    // The callback holds the request by reference, so it is only valid during this call.
    return decode_audio_file(payload, [&request](double share) {
      request.emit_event("audio.progress", Json{{"share", share}});
    });
  });
  table.add("audio.duration", [](const Json& payload, RequestContext&) { return audio_file_duration(payload); });
}

void ProgressSteps::at(int64_t done, int64_t total) {
  if (!report_ || total <= 0 || done < 0) return;
  // 1234 of 5000 gives step 246, and any done beyond total is capped at 1000.
  const int step = static_cast<int>(std::min<int64_t>(1000, done * 1000 / total));
  // last_ starts at -1, so step 0 is reported once, and repeated or smaller steps are dropped.
  if (step <= last_) return;
  last_ = step;
  report_(step / 1000.0);
}

void check_source_preserved(const std::string& source, const std::string& destination) {
  try {
    // Canonical paths catch other spellings even when the destination does not exist yet.
    if (fs::weakly_canonical(destination) == fs::weakly_canonical(source)) {
      throw EngineError("Audio source must be preserved");
    }
    // equivalent needs an existing destination, and it catches a hard link to the source.
    if (fs::exists(destination) && fs::equivalent(destination, source)) {
      throw EngineError("Audio source must be preserved");
    }
  } catch (const fs::filesystem_error& e) {
    throw EngineError(e.what());
  }
}

Json audio_file_duration(const Json& payload) {
  const std::string source = resolve_model_path(read_string(payload, "source", ""), "");
  const int64_t claimed = claimed_duration_ms(source);
  // A negative claim is sent as null.
  return Json{{"duration_ms", claimed >= 0 ? Json(claimed) : Json(nullptr)}};
}

Json decode_audio_file(const Json& payload, const DecodeProgress& progress) {
  const std::string source_text = read_string(payload, "source", "");
  const std::string source = resolve_model_path(source_text, "");
  // The destination is used as sent, while the source goes through path resolution.
  const std::string destination = read_string(payload, "destination", "");
  const double sample_rate = read_number(payload, "sample_rate", 16000);
  const double channels = read_number(payload, "channels", 1);
  // The rate must be a whole number from 8000 to 192000, so 44100.5 fails, and channels must be
  // exactly 1 or 2.
  if (sample_rate < 8000 || sample_rate > 192000 || std::floor(sample_rate) != sample_rate ||
      (channels != 1 && channels != 2)) {
    throw EngineError("Invalid decode format");
  }
  const int rate = static_cast<int>(sample_rate);
  const int channel_count = static_cast<int>(channels);

  check_source_preserved(source, destination);
  // Opening a FIFO for writing waits for a reader (for ever, here); a device or socket is no file
  // to write a WAV into either. Only a new file or an existing regular one is written.
  std::error_code ec;
  // With the error-code form, a missing destination or a failed query does not throw, and both
  // pass on to conversion.
  const fs::file_status target = fs::status(destination, ec);
  if (!ec && fs::exists(target) && !fs::is_regular_file(target)) {
    throw EngineError("Cannot create decoded audio");
  }
  // Exceptions from the system decoder propagate, so the fallback runs only on not_available.
  if (convert_with_system_decoder(source, destination, rate, channel_count, progress) == SystemDecode::not_available) {
    convert_with_audio_library(source, destination, rate, channel_count, progress);
  }
  return Json{{"path", destination}};
}

}  // namespace murlex::engine
