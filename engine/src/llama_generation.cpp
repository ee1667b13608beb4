/*
 * Turns an evaluated llama context into text: each sampled token is rendered to bytes, checked
 * against the stop strings, reported through the partial sink while the text is well-formed, and
 * then evaluated so the next sample follows it.
 */
#include "llama_generation.h"

#include <algorithm>

#include "engine_error.h"
#include "llama_utf8.h"

namespace murlex::engine {
namespace {

void append_piece(const llama_vocab* vocab, llama_token token, std::string& text) {
  char small[256];
  // This first try writes into a stack buffer; a negative result is minus the size the piece
  // needs.
  int32_t n = llama_token_to_piece(vocab, token, small, sizeof small, 0, false);
  if (n >= 0) {
    text.append(small, static_cast<size_t>(n));
    return;
  }
  std::string large(static_cast<size_t>(-n), '\0');
  n = llama_token_to_piece(vocab, token, large.data(), -n, 0, false);
  if (n > 0) text.append(large.data(), static_cast<size_t>(n));
}

// Cuts `text` at the first occurrence of the first stop string that occurs. Before this step none
// occurred in the first `old_size` bytes, so an occurrence must reach into the new bytes: the
// search starts just early enough to catch one that straddles the old end.
bool cut_at_stop_string(std::string& text, size_t old_size,
                        const std::vector<std::string>& stop_strings) {
  for (const std::string& stop : stop_strings) {
    if (stop.empty()) continue;
    // Example: for stop "END" (3 bytes) and old_size 10, the search starts at 8, so a match at 8
    // or 9 that ends in new bytes is found, while a match at 7 would lie wholly in the old text.
    const size_t from = old_size >= stop.size() ? old_size - stop.size() + 1 : 0;
    const size_t at = text.find(stop, from);
    if (at != std::string::npos) {
      text.resize(at);
      return true;
    }
  }
  return false;
}

}  // namespace

llama_sampler_ptr make_sampler(const SamplerSettings& settings) {
  llama_sampler_ptr chain(llama_sampler_chain_init(llama_sampler_chain_default_params()));
  if (settings.greedy) {
    llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
    return chain;
  }
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_k(settings.top_k));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(settings.top_p, 1));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(settings.temperature));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(0));
  return chain;
}

GenerationOutcome generate_text(llama_context* context, llama_sampler* sampler, int max_tokens,
                                const std::vector<std::string>& stop_strings,
                                const PartialTextSink& on_partial) {
  const llama_vocab* vocab = llama_model_get_vocab(llama_get_model(context));
  GenerationOutcome outcome;
  std::string& text = outcome.text;
  Utf8Tracker utf8;

  for (int step = 0; step < max_tokens; ++step) {
    // Index -1 samples from the logits of the last evaluated token.
    llama_token token = llama_sampler_sample(sampler, context, -1);
    if (llama_vocab_is_eog(vocab, token)) {
      outcome.complete = true;
      break;
    }
    const size_t old_size = text.size();
    append_piece(vocab, token, text);
    const bool stopped = cut_at_stop_string(text, old_size, stop_strings);
    // A cut can shorten the text below what the tracker has already checked, so the tracker starts
    // over.
    if (stopped) utf8.reset();
    // The partial is sent before the break, so a text that was cut is reported too.
    if (on_partial && utf8.well_formed(text)) on_partial(text);
    if (stopped) {
      outcome.complete = true;
      break;
    }
    // Only a token kept in the text is evaluated; end tokens and stop cuts leave the loop first.
    if (llama_decode(context, llama_batch_get_one(&token, 1)) != 0) {
      throw EngineError("GGUF generation failed");
    }
  }
  return outcome;
}

}  // namespace murlex::engine
