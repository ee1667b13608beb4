// Every method served through the speech library, registered in the order their state is released
// at shutdown: the recognizer, the voice-activity detector, the speaker extractor and diarizer.
#pragma once

#include "dispatch.h"

namespace murlex::engine {

void register_sherpa_methods(HandlerTable& table);

}  // namespace murlex::engine
