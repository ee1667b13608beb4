// "llama.load" and "llama.generate": the language-model methods of the engine.
#pragma once

#include "dispatch.h"

namespace murlex::engine {

// Adds both methods and the release of the model state (context, model, back end) at shutdown.
void register_llama_handlers(HandlerTable& table);

}  // namespace murlex::engine
