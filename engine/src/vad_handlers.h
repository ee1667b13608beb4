// Voice-activity methods: "vad.load", "vad.feed", "vad.flush", "vad.reset".
#pragma once

#include <functional>
#include <memory>

#include "dispatch.h"
#include "payload_readers.h"
#include "vad_detector.h"
#include "vad_segmenter.h"

namespace murlex::engine {

struct VadState {
  std::unique_ptr<VoiceDetector> detector;  // absent until a load succeeds
  VadStream stream;

  // How detectors are made; tests substitute a scripted one or count creations.
  std::function<std::unique_ptr<VoiceDetector>(const SileroSettings&)> create =
      create_silero_detector;
};

Json vad_load(VadState& state, const Json& payload);
Json vad_feed(VadState& state, const Json& payload);
Json vad_flush(VadState& state, const Json& payload);
Json vad_reset(VadState& state, const Json& payload);

void register_vad_handlers(HandlerTable& table);

}  // namespace murlex::engine
