// Prompt evaluation and generation speed of "llama.generate" through the engine's protocol, beside a
// bare loop over the same llama.cpp calls on the same model in the same run.
//
//   llama_bench <murlex-engine> <model.gguf> [generated tokens] [repeats] [threads]
//
// The engine side is timed from writing the request line to reading the reply (events included);
// generation speed is (N - 1) tokens over the time of an N-token request minus a 1-token request
// with the same prompt, so prompt evaluation cancels out. The bare loop times the same phases
// directly. Every figure is the best of the repeats (the run that other work on the machine
// disturbed least), and the repeats run interleaved so that a busy machine slows all of them alike. Besides wall-clock time it reports CPU time (the engine's from
// /proc, the bare loop's from its own process), which a machine shared with other work disturbs far
// less. One thread by default, for the same reason: with several, ggml's threads wait for each
// other at every operation and one preempted thread stalls them all. It prints figures; it never
// passes or fails on them.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <llama.h>

#include "thread_policy.h"
#include <nlohmann/json.hpp>

#include "dispatch.h"

namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

int kThreads = 1;  // the last argument changes it
constexpr int kContext = 8192;
constexpr int kBatch = 512;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double own_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// User plus system time of another process, from /proc (clock ticks, usually 10 ms).
double cpu_seconds_of(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return 0;
  char buffer[1024] = {};
  size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
  std::fclose(f);
  buffer[n] = 0;
  const char* p = std::strrchr(buffer, ')');  // the name may hold spaces
  unsigned long utime = 0, stime = 0;
  if (p) std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

struct Timing {
  double wall = 0;
  double cpu = 0;
  Timing operator-(const Timing& o) const { return {wall - o.wall, cpu - o.cpu}; }
};

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Best tokens per second over the runs, by wall-clock and by CPU time.
struct Rate {
  double wall;
  double cpu;
};
Rate rate(double tokens, const std::vector<Timing>& runs) {
  std::vector<double> wall, cpu;
  for (const Timing& t : runs) {
    wall.push_back(t.wall);
    cpu.push_back(t.cpu);
  }
  return {tokens / best(wall), tokens / best(cpu)};
}

void quiet_log(ggml_log_level level, const char* text, void*) {
  if (level == GGML_LOG_LEVEL_ERROR) std::fputs(text, stderr);
}

// The bare loop: the calls "llama.generate" makes, with nothing of the engine around them.
class BareLoop {
 public:
  explicit BareLoop(const std::string& path) {
    llama_log_set(quiet_log, nullptr);
    llama_backend_init();
    llama_model_params mp = llama_model_default_params();
    mp.n_gpu_layers = 99;
    model_ = llama_model_load_from_file(path.c_str(), mp);
    if (!model_) throw std::runtime_error("bare loop: cannot load " + path);
    llama_context_params cp = llama_context_default_params();
    cp.n_ctx = kContext;
    cp.n_batch = kBatch;
    cp.n_threads = cp.n_threads_batch = kThreads;
    ctx_ = llama_init_from_model(model_, cp);
    if (!ctx_) throw std::runtime_error("bare loop: cannot create a context");
    vocab_ = llama_model_get_vocab(model_);
  }
  ~BareLoop() {
    llama_free(ctx_);
    llama_model_free(model_);
    llama_backend_free();
  }

  std::vector<llama_token> tokenize(const std::string& text) {
    int n = -llama_tokenize(vocab_, text.data(), (int)text.size(), nullptr, 0, true, true);
    std::vector<llama_token> tokens(n);
    llama_tokenize(vocab_, text.data(), (int)text.size(), tokens.data(), n, true, true);
    return tokens;
  }

  // Clearing the memory and evaluating the prompt.
  Timing evaluate(std::vector<llama_token> tokens) {
    const auto start = Clock::now();
    const double cpu_start = own_cpu_seconds();
    llama_memory_clear(llama_get_memory(ctx_), true);
    for (size_t i = 0; i < tokens.size(); i += kBatch) {
      int n = (int)std::min<size_t>(kBatch, tokens.size() - i);
      if (llama_decode(ctx_, llama_batch_get_one(tokens.data() + i, n)) != 0) {
        throw std::runtime_error("bare loop: decode failed");
      }
    }
    return {seconds_since(start), own_cpu_seconds() - cpu_start};
  }

  // Up to `max_tokens` tokens with the engine's default sampler chain.
  Timing generate(const std::string& prompt, int max_tokens, int& produced, std::string& text) {
    evaluate(tokenize(prompt));
    llama_sampler* chain = llama_sampler_chain_init(llama_sampler_chain_default_params());
    llama_sampler_chain_add(chain, llama_sampler_init_top_k(40));
    llama_sampler_chain_add(chain, llama_sampler_init_top_p(0.95f, 1));
    llama_sampler_chain_add(chain, llama_sampler_init_temp(0.3f));
    llama_sampler_chain_add(chain, llama_sampler_init_dist(0));
    text.clear();
    produced = 0;
    const auto start = Clock::now();
    const double cpu_start = own_cpu_seconds();
    for (int i = 0; i < max_tokens; ++i) {
      llama_token token = llama_sampler_sample(chain, ctx_, -1);
      if (llama_vocab_is_eog(vocab_, token)) break;
      char piece[256];
      int n = llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, false);
      if (n > 0) text.append(piece, n);
      ++produced;
      if (llama_decode(ctx_, llama_batch_get_one(&token, 1)) != 0) break;
    }
    const Timing elapsed{seconds_since(start), own_cpu_seconds() - cpu_start};
    llama_sampler_free(chain);
    return elapsed;
  }

 private:
  llama_model* model_ = nullptr;
  llama_context* ctx_ = nullptr;
  const llama_vocab* vocab_ = nullptr;
};

// The engine as a child process on two pipes.
class EngineProcess {
 public:
  explicit EngineProcess(const std::string& program) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 2);
      close(in[1]);
      close(out[0]);
      unsetenv("MURLEX_ENGINE_DEBUG");
      execl(program.c_str(), program.c_str(), (char*)nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_engine_ = in[1];
    from_engine_ = fdopen(out[0], "r");
  }
  ~EngineProcess() {
    close(to_engine_);
    std::fclose(from_engine_);
    waitpid(pid_, nullptr, 0);
  }

  // Bytes of the event lines read by the last request.
  size_t event_bytes = 0;

  // Sends one request; returns the reply and counts the events before it.
  Json request(const std::string& type, const Json& payload, int& events) {
    std::string line = Json{{"id", ++id_}, {"type", type}, {"payload", payload}}.dump() + "\n";
    if (write(to_engine_, line.data(), line.size()) != (ssize_t)line.size()) {
      throw std::runtime_error("engine: write failed");
    }
    events = 0;
    event_bytes = 0;
    char* buffer = nullptr;
    size_t capacity = 0;
    for (;;) {
      const ssize_t length = getline(&buffer, &capacity, from_engine_);
      if (length < 0) {
        std::free(buffer);
        throw std::runtime_error("engine: ended without a reply");
      }
      // Events are recognised without parsing them, as a caller that only shows them would.
      if (std::strncmp(buffer, "{\"id\":", 6) == 0 && std::strstr(buffer, "\"type\":\"llama.partial\"}")) {
        ++events;
        event_bytes += static_cast<size_t>(length);
        continue;
      }
      Json reply = Json::parse(buffer);
      std::free(buffer);
      return reply;
    }
  }

  // One "llama.generate", by the caller's clock and the engine's CPU time.
  Timing generate(const std::string& prompt, int max_tokens, bool partials, int& events,
                  std::string* text = nullptr, bool delta = false) {
    Json payload = {{"prompt", prompt}, {"max_tokens", max_tokens}, {"emit_partials", partials}};
    if (delta) payload["partial_delta"] = true;
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds_of(pid_);
    Json reply = request("llama.generate", payload, events);
    const Timing elapsed{seconds_since(start), cpu_seconds_of(pid_) - cpu_start};
    if (!reply.value("ok", false)) throw std::runtime_error("engine: " + reply.dump());
    if (text) *text = reply["result"]["text"].get<std::string>();
    return elapsed;
  }

 private:
  pid_t pid_ = -1;
  int to_engine_ = -1;
  FILE* from_engine_ = nullptr;
  int id_ = 0;
};

// The engine's own share of partial events, without a reader on the other end: the events of an
// N-token generation (the whole text so far, `piece` longer each time) through the engine's event
// path into /dev/null. CPU seconds.
double event_writing_seconds(int events, const std::string& piece) {
  int null_fd = open("/dev/null", O_WRONLY);
  murlex::engine::ProtocolWriter writer(null_fd);
  const Json id = 1;
  murlex::engine::RequestContext request(id, writer);
  std::string text;
  const double start = own_cpu_seconds();
  for (int i = 0; i < events; ++i) {
    text += piece;
    request.emit_event("llama.partial", Json{{"text", text}});
  }
  const double elapsed = own_cpu_seconds() - start;
  close(null_fd);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  murlex::engine::ensure_bounded_thread_waits(argv);  // the bare loop waits as the engine does
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <murlex-engine> <model.gguf> [tokens] [repeats] [threads]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string engine_path = argv[1];
  std::string model_path = argv[2];
  if (const char* named = std::getenv("MURLEX_BENCH_GGUF"); named && *named) model_path = named;
  const int gen_tokens = argc > 3 ? std::atoi(argv[3]) : 2000;
  const int repeats = argc > 4 ? std::atoi(argv[4]) : 3;
  if (argc > 5) kThreads = std::max(1, std::atoi(argv[5]));

  // On the generated model, "l" starts a piece that repeats forever and "x" is plain filler; on a
  // real model they are just text.
  const std::string gen_prompt = std::getenv("MURLEX_BENCH_PROMPT") ? std::getenv("MURLEX_BENCH_PROMPT") : "l";
  std::string long_prompt;
  for (int i = 0; i < 1500; ++i) long_prompt += "x";

  try {
    BareLoop bare(model_path);
    EngineProcess engine(engine_path);
    int events = 0;
    Json load = engine.request("llama.load", {{"path", model_path}, {"context_size", kContext},
                                              {"threads", kThreads}}, events);
    if (!load.value("ok", false)) throw std::runtime_error("engine: " + load.dump());

    const size_t prompt_tokens = bare.tokenize(long_prompt).size();
    std::vector<Timing> bare_prompt, eng_prompt, bare_gen, eng_off, eng_on;
    int produced = 0, events_on = 0;
    std::string bare_text, engine_text;
    // one warm-up of each, not counted
    bare.evaluate(bare.tokenize(long_prompt));
    engine.generate(long_prompt, 1, false, events);
    for (int r = 0; r < repeats; ++r) {
      bare_prompt.push_back(bare.evaluate(bare.tokenize(long_prompt)));
      eng_prompt.push_back(engine.generate(long_prompt, 1, false, events));

      // the order rotates, so that no variant always runs right after the same other one
      for (int k = 0; k < 3; ++k) {
        switch ((r + k) % 3) {
          case 0:
            bare_gen.push_back(bare.generate(gen_prompt, gen_tokens, produced, bare_text));
            break;
          case 1: {
            const Timing one = engine.generate(gen_prompt, 1, false, events);
            eng_off.push_back(engine.generate(gen_prompt, gen_tokens, false, events, &engine_text) - one);
            break;
          }
          default: {
            const Timing one = engine.generate(gen_prompt, 1, true, events);
            eng_on.push_back(engine.generate(gen_prompt, gen_tokens, true, events_on) - one);
          }
        }
      }
    }
    const int steps = std::max(produced - 1, 1);  // the 1-token run already holds the first token
    const Rate bp = rate(prompt_tokens, bare_prompt), ep = rate(prompt_tokens, eng_prompt);
    const Rate bg = rate(produced, bare_gen), eoff = rate(steps, eng_off), eon = rate(steps, eng_on);

    std::printf("llama.generate benchmark: %s\n", model_path.c_str());
    std::printf("threads %d, context %d, best of %d interleaved runs\n", kThreads, kContext, repeats);
    std::printf("%-46s %10s %8s %10s %8s\n", "tokens per second", "wall", "vs bare", "cpu", "vs bare");
    auto row = [](const std::string& label, Rate r, Rate base) {
      std::printf("%-46s %10.1f %8.3f %10.1f %8.3f\n", label.c_str(), r.wall, r.wall / base.wall,
                  r.cpu, r.cpu / base.cpu);
    };
    row("prompt evaluation, bare loop (" + std::to_string(prompt_tokens) + " tokens)", bp, bp);
    row("prompt evaluation, engine", ep, bp);
    row("generation, bare loop (" + std::to_string(produced) + " tokens)", bg, bg);
    row("generation, engine, partial events off", eoff, bg);
    row("generation, engine, partial events on (" + std::to_string(events_on) + ")", eon, bg);
    std::printf("cost of partial events (on vs off): %.1f %% by wall clock, %.1f %% by CPU time\n",
                100.0 * (1.0 - eon.wall / eoff.wall), 100.0 * (1.0 - eon.cpu / eoff.cpu));
    const double piece_bytes = produced ? double(bare_text.size()) / produced : 1;
    const double writing = event_writing_seconds(produced, std::string(std::max(1, int(piece_bytes)), 'a'));
    std::printf("writing the %d events alone: %.1f ms of CPU, %.2f %% of the bare generation's CPU time\n",
                produced, writing * 1e3, 100.0 * writing / (produced / bg.cpu));
    // What the partial events weigh on the pipe: the whole text so far in each, or only the change.
    int delta_events = 0;
    engine.generate(gen_prompt, gen_tokens, true, events);
    const size_t whole_bytes = engine.event_bytes;
    engine.generate(gen_prompt, gen_tokens, true, delta_events, nullptr, true);
    std::printf("partial events of %d tokens (%zu bytes of text): whole text %.2f MB in %d events, "
                "\"partial_delta\" %.1f KB in %d events\n",
                gen_tokens, bare_text.size(), whole_bytes / 1e6, events, engine.event_bytes / 1e3,
                delta_events);
    std::printf("engine text %s the bare loop's (%zu bytes)\n",
                engine_text == bare_text ? "matches" : "DIFFERS FROM", bare_text.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "llama_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
