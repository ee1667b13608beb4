// The floor for the thread benchmark: the calls of "llama.generate" with nothing of the engine
// around them, with a fixed thread count and whatever wait policy the environment gives the
// OpenMP runtime (the caller sets it).
//
//   llama_bare_loop <model.gguf> <threads> <tokens>
//
// Prints the seconds of one generation of <tokens> tokens from the prompt "l" (after a 2-token
// warm-up), prompt evaluation included as in the engine's request.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <llama.h>

namespace {

void quiet_log(ggml_log_level level, const char* text, void*) {
  if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <model.gguf> <threads> <tokens>\n", argv[0]);
    return 2;
  }
  const int threads = std::atoi(argv[2]);
  const int tokens = std::atoi(argv[3]);
  llama_log_set(quiet_log, nullptr);
  llama_backend_init();
  llama_model_params mp = llama_model_default_params();
  llama_model* model = llama_model_load_from_file(argv[1], mp);
  if (model == nullptr) return 1;
  llama_context_params cp = llama_context_default_params();
  cp.n_ctx = 512;
  cp.n_batch = 512;
  cp.n_threads = cp.n_threads_batch = threads;
  llama_context* ctx = llama_init_from_model(model, cp);
  if (ctx == nullptr) return 1;
  const llama_vocab* vocab = llama_model_get_vocab(model);

  auto run = [&](int count) {
    std::string prompt = "l";
    std::vector<llama_token> prompt_tokens(16);
    const int n = llama_tokenize(vocab, prompt.data(), (int)prompt.size(), prompt_tokens.data(),
                                 (int)prompt_tokens.size(), true, true);
    prompt_tokens.resize(n > 0 ? n : 0);
    llama_memory_clear(llama_get_memory(ctx), true);
    llama_decode(ctx, llama_batch_get_one(prompt_tokens.data(), (int)prompt_tokens.size()));
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(40));
    llama_sampler_chain_add(chain, llama_sampler_init_top_p(0.95f, 1));
    llama_sampler_chain_add(chain, llama_sampler_init_temp(0.3f));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(0));
    for (int i = 0; i < count; ++i) {
      llama_token token = llama_sampler_sample(chain, ctx, -1);
      if (llama_vocab_is_eog(vocab, token)) break;
      if (llama_decode(ctx, llama_batch_get_one(&token, 1)) != 0) break;
    }
    llama_sampler_free(chain);
  };
  run(2);  // warm-up
  const auto start = std::chrono::steady_clock::now();
  run(tokens);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f\n", seconds);
  llama_free(ctx);
  llama_model_free(model);
  llama_backend_free();
  return 0;
}
