// Parameters are read in a fixed order, interleaved with the library work, because the order
// decides which failure a request with several faults reports (a bad "temperature" only surfaces
// after the prompt was evaluated, for example).
#include "llama_handlers.h"

#include <cstdint>
#include <memory>

#include "engine_error.h"
#include "llama_generation.h"
#include "llama_prompt.h"
#include "llama_runtime.h"
#include "llama_utf8.h"
#include "payload_readers.h"
#include "thread_policy.h"

namespace murlex::engine {
namespace {

Json load(LlamaRuntime& runtime, const Json& payload) {
  LlamaLoadKey key;
  key.path = resolve_model_path(read_string(payload, "path", ""), "");
  runtime.ensure_backend();  // even when a later step of this load fails
  key.context_size = read_whole_number(payload, "context_size", 8192, 512, 65536);
  key.threads = read_whole_number(payload, "threads", 4, 1, 32);
  key.gpu_layers = read_whole_number(payload, "gpu_layers", 99, -1, INT32_MAX);
  runtime.load(key);
  return Json::object();
}

SamplerSettings read_sampler_settings(const Json& payload) {
  SamplerSettings settings;
  const double temperature = read_number(payload, "temperature", 0.3);
  if (temperature <= 0) {
    settings.greedy = true;  // top_k and top_p are not even read
    return settings;
  }
  settings.temperature = static_cast<float>(temperature);
  settings.top_k = read_whole_number(payload, "top_k", 40, 0, INT32_MAX);
  settings.top_p = static_cast<float>(read_number(payload, "top_p", 0.95));
  return settings;
}

std::vector<std::string> read_stop_strings(const Json& payload) {
  const Json value = read_value(payload, "stop_tokens", Json::array());
  if (!value.is_array()) throw EngineError("Invalid stop tokens");
  std::vector<std::string> stops;
  stops.reserve(value.size());
  for (const Json& item : value) {
    if (!item.is_string()) throw EngineError("Invalid stop token");
    stops.push_back(item.get<std::string>());
  }
  return stops;
}

Json generate(LlamaRuntime& runtime, const Json& payload, RequestContext& request) {
  llama_context* context = runtime.context();
  if (context == nullptr) throw EngineError("Load GGUF model first");

  std::string prompt = read_string(payload, "prompt", "");
  const int max_tokens = read_whole_number(payload, "max_tokens", 2048, 1, 16384);
  if (read_flag(payload, "chat")) {
    prompt = format_chat_prompt(runtime.model(), prompt, read_flag(payload, "enable_thinking"));
  }
  std::vector<llama_token> tokens = tokenize_prompt(context, prompt, max_tokens);
  // The loaded thread count is the most this generation uses: only as many as there are idle
  // cores now, since a thread that waits for a core holds every other one up at each barrier.
  const int32_t threads = generation_threads(runtime.threads());
  llama_set_n_threads(context, threads, threads);
  evaluate_prompt(context, tokens);

  const llama_sampler_ptr sampler = make_sampler(read_sampler_settings(payload));
  const std::vector<std::string> stops = read_stop_strings(payload);
  // A present value must be a boolean: the JSON library's own type error says otherwise.
  const bool emit_partials = payload.value("emit_partials", true);

  // "partial_delta" (an addition for callers that keep the text themselves): each event carries
  // {"start": byte offset, "text": what replaces the text from there on} instead of the whole text
  // so far, so a long answer's events stay linear in its length. The offset is the end of the text
  // sent before, except after a stop string cut back into it.
  const bool partial_delta = read_flag(payload, "partial_delta");
  PartialTextSink sink;
  std::string sent;
  if (emit_partials && partial_delta) {
    sink = [&request, &sent](const std::string& text) {
      const size_t start = utf8_common_prefix(sent, text);
      request.emit_event("llama.partial", Json{{"start", start}, {"text", text.substr(start)}});
      sent = text;
    };
  } else if (emit_partials) {
    sink = [&request](const std::string& text) {
      request.emit_event("llama.partial", Json{{"text", text}});
    };
  }
  GenerationOutcome outcome = generate_text(context, sampler.get(), max_tokens, stops, sink);
  if (!outcome.complete && read_flag(payload, "require_complete")) {
    throw EngineError(
        "Translation exceeded output token limit; no complete result was produced");
  }
  return Json{{"text", without_incomplete_utf8_tail(std::move(outcome.text))}};
}

}  // namespace

void register_llama_handlers(HandlerTable& table) {
  auto runtime = std::make_shared<LlamaRuntime>();
  table.add("llama.load", [runtime](const Json& payload, RequestContext&) {
    return load(*runtime, payload);
  });
  table.add("llama.generate", [runtime](const Json& payload, RequestContext& request) {
    return generate(*runtime, payload, request);
  });
  table.on_shutdown([runtime] { runtime->release(); });
}

}  // namespace murlex::engine
