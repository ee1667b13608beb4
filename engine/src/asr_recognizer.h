// Speech recognition methods: "asr.load" builds one offline recognizer from a model directory,
// "asr.decode" transcribes one clip with it.
#pragma once

#include <functional>
#include <string>

#include "asr_config.h"
#include "dispatch.h"
#include "payload_readers.h"
#include "sherpa_handles.h"

namespace murlex::engine {

struct AsrState {
  OfflineRecognizerHandle recognizer;   // absent until a load succeeds
  AsrFamily family = AsrFamily::NemoTransducer;  // of the last successful load
  std::string language;                 // of the last successful load, as sent

  // How recognizers are made; tests wrap it to count creations.
  std::function<OfflineRecognizerHandle(const SherpaOnnxOfflineRecognizerConfig&)> create =
      create_offline_recognizer;
  // Where "funasr-cpu.conf" is found; tests point it elsewhere.
  std::function<std::string()> locate_inference_config = locate_bundled_inference_config;
};

Json asr_load(AsrState& state, const Json& payload);
Json asr_decode(AsrState& state, const Json& payload);

// Registers "asr.load" and "asr.decode" over one AsrState, released at shutdown.
void register_asr_handlers(HandlerTable& table);

}  // namespace murlex::engine
