// The language model the engine keeps between requests: the llama.cpp back end (initialised once),
// the loaded model and its inference context, and the settings they were loaded with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <llama-cpp.h>

namespace murlex::engine {

// Prompts are evaluated in chunks of this many tokens; the context's logical batch matches it.
inline constexpr int32_t kLlamaBatchTokens = 512;

// What a load depends on; an unchanged key means the loaded model and context are reused.
struct LlamaLoadKey {
  std::string path;  // as the path resolver returned it
  int32_t context_size = 8192;
  int32_t threads = 4;
  int32_t gpu_layers = 99;
  bool operator==(const LlamaLoadKey&) const = default;
};

class LlamaRuntime {
 public:
  LlamaRuntime() = default;
  LlamaRuntime(const LlamaRuntime&) = delete;
  LlamaRuntime& operator=(const LlamaRuntime&) = delete;
  ~LlamaRuntime() { release(); }

  // On the first call only: routes library messages through the engine's log callback, then
  // initialises the back end. Later calls do nothing.
  void ensure_backend();
  bool backend_initialised() const { return backend_initialised_; }

  // Loads the model and creates its context unless both already exist for this key. Throws
  // EngineError "Could not load GGUF model" (nothing stays loaded) or "Could not create GGUF
  // context" (the model stays, without a context, and the key is forgotten).
  void load(const LlamaLoadKey& key);

  llama_model* model() const { return model_.get(); }
  llama_context* context() const { return context_.get(); }  // nullptr: "Load GGUF model first"
  // The thread count the context was loaded with: the most a generation uses.
  int32_t threads() const { return key_ ? key_->threads : 1; }
  bool has_model() const { return model_ != nullptr; }

  // Frees the context, then the model, then (if it was initialised) the back end. Idempotent.
  void release() noexcept;

 private:
  bool backend_initialised_ = false;
  llama_model_ptr model_;
  llama_context_ptr context_;
  std::optional<LlamaLoadKey> key_;  // only after a load that fully succeeded
};

}  // namespace murlex::engine
