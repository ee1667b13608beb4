/*
 * Registers the recognition, voice-activity and speaker handlers of the speech library into one
 * handler table.
 */
#include "sherpa_methods.h"

#include "asr_recognizer.h"
#include "speaker_handlers.h"
#include "vad_handlers.h"

namespace murlex::engine {

void register_sherpa_methods(HandlerTable& table) {
  register_asr_handlers(table);
  register_vad_handlers(table);
  register_speaker_handlers(table);
}

}  // namespace murlex::engine
