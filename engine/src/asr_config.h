// What "asr.load" turns a request into: the model family, its files, and the recognizer
// configuration the speech library receives. Pure functions (apart from the file checks of the
// model path resolver and the look-up of our own executable), so each rule is testable alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sherpa-onnx/c-api/c-api.h>

#include "payload_readers.h"

namespace murlex::engine {

enum class AsrFamily { FunasrNano, Qwen3, Whisper, NemoTransducer };

// Exact, case-sensitive "kind" names: "funasr-nano", "qwen3", "whisper", "nemo-transducer".
std::optional<AsrFamily> parse_asr_family(std::string_view kind);

// The longest clip the family should be given, in seconds (advice to the caller, not enforced).
int max_speech_seconds(AsrFamily family);

// Joins the "hotwords" value: every element preceded by a comma once the text is non-empty, nothing
// trimmed. Fails with "Invalid hotwords" (not an array) or "Invalid hotword" (an element that is not
// a string).
std::string join_hotwords(const Json& hotwords);

// Language names by code: the Chinese-written name for "funasr-nano" (empty for a code not in the
// table) and the English name for "qwen3" (the code itself for one not in the table).
std::string funasr_language_name(std::string_view code);
std::string qwen3_language_name(std::string_view code);

// The language a whisper recognizer is configured with: the code as sent when Whisper has a token
// for it, else empty (the model detects the language), so also for "auto" and "".
std::string whisper_language(std::string_view language);

// The "language" option a qwen3 decode sets on its stream for the language remembered at load
// time; empty (set nothing) for "" and "auto".
std::string qwen3_stream_language(std::string_view remembered);

// Where "funasr-cpu.conf" is: the directory of `executable_path`, then the model path resolver, so
// a missing file fails with "Model file not installed: <path>".
std::string bundled_inference_config_beside(const std::string& executable_path);

// The same for this process, whose executable path comes from /proc/self/exe. No path, or one that
// fills the 32,768-character buffer, fails with "Could not locate bundled inference configuration".
std::string locate_bundled_inference_config();

// The family's model files, resolved against the model directory `model_dir` and listed by role:
//   funasr-nano:     encoder adaptor, LLM, embedding, tokenizer directory
//   qwen3:           conv front end, encoder, decoder, tokenizer directory
//   whisper:         encoder, decoder, tokens            (from "files" entries 0, 1, 2)
//   nemo-transducer: encoder, decoder, joiner, tokens    (from "files" entries 0, 1, 2, 3)
// Files are checked in the order a failure must be reported in (nemo-transducer: 0, 1, 3, 2).
std::vector<std::string> resolve_asr_model_files(AsrFamily family, const std::string& model_dir,
                                                 const Json& payload);

struct RecognizerSettings {
  AsrFamily family = AsrFamily::NemoTransducer;
  std::vector<std::string> files;  // by role, as resolve_asr_model_files returns them
  int32_t threads = 4;
  std::string language;            // the "language" text as sent
  std::string hotwords;            // joined
  std::string inference_config;    // funasr-nano: the path of "funasr-cpu.conf"
};

// The library's recognizer configuration for a family. It points into its own copies of the
// strings, so it can neither be copied nor moved; build it where it is used.
class RecognizerConfig {
 public:
  explicit RecognizerConfig(RecognizerSettings settings);
  RecognizerConfig(const RecognizerConfig&) = delete;
  RecognizerConfig& operator=(const RecognizerConfig&) = delete;

  const SherpaOnnxOfflineRecognizerConfig& get() const { return config_; }

 private:
  RecognizerSettings settings_;
  std::string provider_;
  std::string language_;
  SherpaOnnxOfflineRecognizerConfig config_;
};

}  // namespace murlex::engine
