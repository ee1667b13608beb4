/*
 * Keeps one model and context alive between requests: the back end is set up once, load replaces
 * both only when its key changes, and release frees everything in reverse order of creation.
 */
#include "llama_runtime.h"

#include "engine_error.h"
#include "engine_log.h"

namespace murlex::engine {

void LlamaRuntime::ensure_backend() {
  if (backend_initialised_) return;
  // The callback first, so that nothing the back end says at start-up bypasses the debug switch.
  llama_log_set(engine_log_callback, nullptr);
  llama_backend_init();
  backend_initialised_ = true;
}

void LlamaRuntime::load(const LlamaLoadKey& key) {
  // Reuse needs both a live context and an equal key; a model left without a context is loaded
  // again.
  if (context_ && key_ && *key_ == key) return;

  // The key goes first, then the context before the model it came from, so no stale pair survives
  // a failing reload.
  key_.reset();
  context_.reset();
  model_.reset();

  llama_model_params model_params = llama_model_default_params();
  model_params.n_gpu_layers = key.gpu_layers;
  model_.reset(llama_model_load_from_file(key.path.c_str(), model_params));
  if (!model_) throw EngineError("Could not load GGUF model");

  llama_context_params context_params = llama_context_default_params();
  context_params.n_ctx = static_cast<uint32_t>(key.context_size);
  context_params.n_batch = kLlamaBatchTokens;
  context_params.n_threads = key.threads;
  context_params.n_threads_batch = key.threads;
  context_.reset(llama_init_from_model(model_.get(), context_params));
  if (!context_) throw EngineError("Could not create GGUF context");

  key_ = key;
}

void LlamaRuntime::release() noexcept {
  key_.reset();
  context_.reset();  // llama_free
  model_.reset();    // llama_model_free
  if (backend_initialised_) {
    llama_backend_free();
    backend_initialised_ = false;
  }
}

}  // namespace murlex::engine
