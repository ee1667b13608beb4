#pragma once
// Capture devices of the audio library behind the session's device interface.
#include <memory>
#include <string>

#include "audio_context.h"
#include "capture_session.h"

namespace murlex::audio {

// Opens the sound server's source `sourceName` (a microphone, or the default output's monitor
// for system audio) at 16 kHz, s16, mono, 20 ms periods. Throws "Audio device error: <code>".
std::unique_ptr<CaptureDevice> open_capture_device(AudioContext& context, const std::string& sourceName,
                                                   CaptureSource& source);

}  // namespace murlex::audio
