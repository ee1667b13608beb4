// From the caller's prompt to an evaluated context: chat formatting through the model's own
// template, tokenisation, the context-size check and prompt evaluation.
#pragma once

#include <string>
#include <vector>

#include <llama.h>

namespace murlex::engine {

// Wraps the prompt as one user turn in the model's chat template and opens the model's answer.
// Models of the "gemma4" architecture whose template uses the turn markers get those written out
// directly; any other model goes through the library's template support (a model without a
// template gets the library's default) and, unless `enable_thinking`, an empty think block when
// its template knows about thinking. Throws EngineError "Unsupported model chat template".
std::string format_chat_prompt(const llama_model* model, const std::string& prompt,
                               bool enable_thinking);

// Tokens of the prompt, with the model's special tokens added and special-token text parsed.
// Throws EngineError "Prompt and output exceed model context" when there are none, or when they
// and `max_tokens` more would not fit into the context.
std::vector<llama_token> tokenize_prompt(llama_context* context, const std::string& prompt,
                                         int max_tokens);

// Forgets everything an earlier request left in the context, then evaluates the tokens in batches.
// Throws EngineError "GGUF prompt evaluation failed".
void evaluate_prompt(llama_context* context, std::vector<llama_token>& tokens);

}  // namespace murlex::engine
