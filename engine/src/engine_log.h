// Where library log messages go. Warnings and errors always reach standard error; everything below
// (debug, info, continuation lines, none) only while MURLEX_ENGINE_DEBUG exists in the environment.
#pragma once

#include <ggml.h>

namespace murlex::engine {

// Looked up on every call, so the switch can change while the engine runs.
bool engine_debug_enabled();

// For llama_log_set(engine_log_callback, nullptr), installed when the language-model back end is
// first initialised. Writes the text as given: no prefix, no added line feed.
void engine_log_callback(enum ggml_log_level level, const char* text, void* user_data);

}  // namespace murlex::engine
