// A miniaudio decoding backend for Ogg Opus files, built on opusfile (miniaudio has none of its own).
// It delivers 48 kHz stereo float frames (opusfile's own downmix for other layouts); the decoder that
// uses it converts to the requested format, channels and rate.
#pragma once

#include "miniaudio_config.h"

namespace murlex::engine {

const ma_decoding_backend_vtable* opus_decoding_backend();

}  // namespace murlex::engine
