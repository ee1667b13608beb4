/*
 * Prepares a request's prompt for generation in three steps that a handler calls in order.
 * format_chat_prompt wraps the text in the model's chat turn format. tokenize_prompt turns it into
 * tokens after checking that prompt plus output fit the context. evaluate_prompt clears the
 * context's memory and decodes those tokens in batches.
 */
#include "llama_prompt.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine_error.h"
#include "llama_runtime.h"

namespace murlex::engine {
namespace {

bool contains(const char* haystack, const char* needle) {
  return std::string_view(haystack).find(needle) != std::string_view::npos;
}

std::string model_architecture(const llama_model* model) {
  char arch[32] = {};
  // A missing key gives an empty name, which skips the special turn format below.
  if (llama_model_meta_val_str(model, "general.architecture", arch, sizeof arch) < 0) return {};
  return arch;
}

}  // namespace

std::string format_chat_prompt(const llama_model* model, const std::string& prompt,
                               bool enable_thinking) {
  const char* tmpl = llama_model_chat_template(model, nullptr);

  // The library's template support does not know this turn format.
  if (model_architecture(model) == "gemma4" && tmpl != nullptr && contains(tmpl, "<|turn>") &&
      contains(tmpl, "<turn|>")) {
    return "<|turn>user\n" + prompt + "<turn|>\n<|turn>model\n";
  }

  const llama_chat_message message{"user", prompt.c_str()};
  // With no buffer, the call only returns the length the formatted text needs.
  const int32_t length = llama_chat_apply_template(tmpl, &message, 1, true, nullptr, 0);
  if (length <= 0) throw EngineError("Unsupported model chat template");
  std::string buffer(static_cast<size_t>(length) + 1, '\0');
  llama_chat_apply_template(tmpl, &message, 1, true, buffer.data(), length + 1);
  buffer.resize(static_cast<size_t>(length));

  // Templates that can think would otherwise leave the model free to start a long think block.
  if (!enable_thinking && tmpl != nullptr && contains(tmpl, "enable_thinking") &&
      contains(tmpl, "<think>")) {
    // Closing an empty think block up front leaves the model to go straight to the answer.
    buffer += "<think>\n\n</think>\n";
  }
  return buffer;
}

std::vector<llama_token> tokenize_prompt(llama_context* context, const std::string& prompt,
                                         int max_tokens) {
  const llama_vocab* vocab = llama_model_get_vocab(llama_get_model(context));
  // The request line is at most 32 MiB, so the length fits; the library counts in int32.
  const auto length = static_cast<int32_t>(std::min<size_t>(prompt.size(), INT32_MAX));
  // Without a buffer the library answers minus the count (INT32_MIN: more than it can count).
  const int32_t probe = llama_tokenize(vocab, prompt.data(), length, nullptr, 0, true, true);
  if (probe == INT32_MIN) throw EngineError("Prompt and output exceed model context");
  const int32_t count = probe < 0 ? -probe : probe;
  // Example: a 900-token prompt and max_tokens 2048 need 2948 positions, which fit a context of
  // 8192; the 64-bit sum cannot overflow.
  const uint64_t needed = static_cast<uint64_t>(count) + static_cast<uint64_t>(max_tokens);
  if (count == 0 || needed > llama_n_ctx(context)) {
    throw EngineError("Prompt and output exceed model context");
  }
  std::vector<llama_token> tokens(static_cast<size_t>(count));
  const int32_t written =
      llama_tokenize(vocab, prompt.data(), length, tokens.data(), count, true, true);
  if (written != count) throw EngineError("Prompt and output exceed model context");
  return tokens;
}

void evaluate_prompt(llama_context* context, std::vector<llama_token>& tokens) {
  // Clearing first makes every request start at position 0, with nothing left from the previous
  // prompt or answer.
  llama_memory_clear(llama_get_memory(context), true);
  const auto total = static_cast<int32_t>(tokens.size());
  // Decoding in slices keeps each batch within kLlamaBatchTokens; with a size of 512, 1000 tokens
  // go as 512 then 488.
  for (int32_t start = 0; start < total; start += kLlamaBatchTokens) {
    const int32_t n = std::min(kLlamaBatchTokens, total - start);
    if (llama_decode(context, llama_batch_get_one(tokens.data() + start, n)) != 0) {
      throw EngineError("GGUF prompt evaluation failed");
    }
  }
}

}  // namespace murlex::engine
