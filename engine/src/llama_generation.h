// Sampling and the token loop of "llama.generate": the sampler chain, stop strings, the token
// limit and the text-so-far callback behind the partial events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <llama-cpp.h>

namespace murlex::engine {

struct SamplerSettings {
  bool greedy = false;        // temperature at or below zero: nothing else applies
  int32_t top_k = 40;
  float top_p = 0.95f;
  float temperature = 0.3f;
};

// Greedy alone, or top-k, top-p (keeping at least one candidate), temperature and a random pick
// with the fixed seed 0, in that order.
llama_sampler_ptr make_sampler(const SamplerSettings& settings);

struct GenerationOutcome {
  std::string text;       // raw bytes, possibly ending inside a character
  bool complete = false;  // false: the token limit was reached without an end token or stop string
};

// Called with the whole text so far, after each token, whenever that text is well-formed UTF-8.
using PartialTextSink = std::function<void(const std::string& text)>;

// Samples up to `max_tokens` tokens from an evaluated context. The first non-empty stop string (in
// the given order) that occurs in the text cuts it there and ends the loop. Throws EngineError
// "GGUF generation failed" when a sampled token cannot be evaluated.
GenerationOutcome generate_text(llama_context* context, llama_sampler* sampler, int max_tokens,
                                const std::vector<std::string>& stop_strings,
                                const PartialTextSink& on_partial);

}  // namespace murlex::engine
