/*
 * Builds the speech library's offline recognizer configuration from the parts of a load request.
 * It parses the family name, gives each family's clip limit, joins hotwords, maps language codes
 * per family, resolves model files and finds the bundled inference config beside the executable.
 * resolve_asr_model_files returns files in role order, and RecognizerConfig reads that list by
 * position for each family. RecognizerConfig stores C-string pointers into its own settings_,
 * provider_ and language_ members, so those strings must not change after construction.
 */
#include "asr_config.h"

#include <unistd.h>

#include <array>
#include <cstring>

namespace murlex::engine {
namespace {

// One row per language code, holding the name each family's model expects: the Chinese-written
// name for funasr-nano and the English name for qwen3.
struct LanguageRow {
  std::string_view code;
  std::string_view funasr_name;
  std::string_view qwen3_name;
};

constexpr std::array<LanguageRow, 9> kLanguages{{
    {"zh", "中文", "Chinese"},
    {"en", "英文", "English"},
    {"yue", "粤语", "Cantonese"},
    {"ja", "日语", "Japanese"},
    {"ko", "韩语", "Korean"},
    {"fr", "法语", "French"},
    {"de", "德语", "German"},
    {"es", "西班牙语", "Spanish"},
    {"ru", "俄语", "Russian"},
}};

// Linear scan of the nine rows. It returns a pointer into the static table, or nullptr for any
// code not listed, including "" and "auto".
const LanguageRow* find_language(std::string_view code) {
  for (const auto& row : kLanguages) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Capacity passed to readlink; a result that fills it is treated as possibly truncated.
constexpr size_t kExecutablePathBuffer = 32768;

// The languages a multilingual Whisper model has tokens for. The speech library ends the whole
// process on any other language ("yue", "fil", a typo), so those are decoded with detection.
constexpr std::array<std::string_view, 99> kWhisperLanguages{
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv",
    "it", "id", "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no",
    "th", "ur", "hr", "bg", "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr",
    "az", "sl", "kn", "et", "mk", "br", "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw",
    "gl", "mr", "pa", "si", "km", "sn", "yo", "so", "af", "oc", "ka", "be", "tg", "sd", "gu",
    "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt", "sa", "lb", "my", "bo", "tl",
    "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su"};

}  // namespace

std::optional<AsrFamily> parse_asr_family(std::string_view kind) {
  if (kind == "funasr-nano") return AsrFamily::FunasrNano;
  if (kind == "qwen3") return AsrFamily::Qwen3;
  if (kind == "whisper") return AsrFamily::Whisper;
  if (kind == "nemo-transducer") return AsrFamily::NemoTransducer;
  return std::nullopt;
}

int max_speech_seconds(AsrFamily family) {
  switch (family) {
    case AsrFamily::FunasrNano: return 22;
    case AsrFamily::Qwen3: return 50;
    case AsrFamily::Whisper: return 30;
    case AsrFamily::NemoTransducer: return 20;
  }
  // Reached only for a value outside the four enumerators; it uses the same limit as
  // NemoTransducer.
  return 20;
}

// Commas go only between entries once text is non-empty. For example, ["a","","b"] gives "a,,b",
// ["","b"] gives "b", and an empty array gives "".
std::string join_hotwords(const Json& hotwords) {
  if (!hotwords.is_array()) throw EngineError("Invalid hotwords");
  std::string text;
  for (const auto& word : hotwords) {
    if (!word.is_string()) throw EngineError("Invalid hotword");
    if (!text.empty()) text += ',';
    text += word.get_ref<const std::string&>();
  }
  return text;
}

std::string funasr_language_name(std::string_view code) {
  const LanguageRow* row = find_language(code);
  return row ? std::string(row->funasr_name) : std::string();
}

std::string qwen3_language_name(std::string_view code) {
  const LanguageRow* row = find_language(code);
  // An unknown code passes through unchanged, so "it" stays "it".
  return std::string(row ? row->qwen3_name : code);
}

std::string qwen3_stream_language(std::string_view remembered) {
  // Without this check, "auto" would reach qwen3_language_name and come back as the literal
  // "auto".
  if (remembered.empty() || remembered == "auto") return std::string();
  return qwen3_language_name(remembered);
}

// Exact, case-sensitive match, so "EN" also yields empty.
std::string whisper_language(std::string_view language) {
  for (const auto code : kWhisperLanguages) {
    if (code == language) return std::string(language);
  }
  return std::string();
}

std::string bundled_inference_config_beside(const std::string& executable_path) {
  std::string dir = executable_path;
  // Keeps everything up to and including the last slash, then strips trailing slashes. For
  // example, "/opt/app/bin/engine" becomes "/opt/app/bin", "/engine" keeps "/", and a path with no
  // slash gives "".
  const size_t cut = dir.find_last_of('/');
  dir.resize(cut == std::string::npos ? 0 : cut + 1);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return resolve_model_path(dir, "funasr-cpu.conf");
}

std::string locate_bundled_inference_config() {
  std::vector<char> buffer(kExecutablePathBuffer);
  // readlink does not NUL-terminate, so the string is built from the returned length n.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // n equal to the buffer size may mean the path was cut short, so it is rejected like a failure.
  if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) {
    throw EngineError("Could not locate bundled inference configuration");
  }
  return bundled_inference_config_beside(std::string(buffer.data(), static_cast<size_t>(n)));
}

std::vector<std::string> resolve_asr_model_files(AsrFamily family, const std::string& model_dir,
                                                 const Json& payload) {
  switch (family) {
    case AsrFamily::FunasrNano:
      return {resolve_model_path(model_dir, "encoder_adaptor.int8.onnx"),
              resolve_model_path(model_dir, "llm.int8.onnx"),
              resolve_model_path(model_dir, "embedding.int8.onnx"),
              resolve_model_path(model_dir, "Qwen3-0.6B")};
    case AsrFamily::Qwen3:
      return {resolve_model_path(model_dir, "conv_frontend.onnx"),
              resolve_model_path(model_dir, "encoder.int8.onnx"),
              resolve_model_path(model_dir, "decoder.int8.onnx"),
              resolve_model_path(model_dir, "tokenizer")};
    case AsrFamily::Whisper:
    case AsrFamily::NemoTransducer: break;
  }

  // A missing "files" key becomes an empty array, which then fails the count check below.
  const Json files = read_value(payload, "files", Json::array());
  // Extra entries beyond the needed count are accepted, but each must still be a string.
  const size_t needed = family == AsrFamily::Whisper ? 3 : 4;
  if (!files.is_array() || files.size() < needed) throw EngineError("Model files are required");
  for (const auto& entry : files) {
    if (!entry.is_string()) throw EngineError("Invalid model file");
  }
  // resolve_model_path can throw for a missing file, so the order of these calls decides which
  // failure is reported.
  auto entry = [&](size_t i) {
    return resolve_model_path(model_dir, files[i].get_ref<const std::string&>());
  };
  if (family == AsrFamily::Whisper) {
    std::string encoder = entry(0);
    std::string decoder = entry(1);
    std::string tokens = entry(2);
    return {std::move(encoder), std::move(decoder), std::move(tokens)};
  }
  std::string encoder = entry(0);
  std::string decoder = entry(1);
  std::string tokens = entry(3);
  std::string joiner = entry(2);
  // The returned list still puts joiner before tokens, matching RecognizerConfig's indices 2 and
  // 3.
  return {std::move(encoder), std::move(decoder), std::move(joiner), std::move(tokens)};
}

RecognizerConfig::RecognizerConfig(RecognizerSettings settings) : settings_(std::move(settings)) {
  // Zeroing leaves every field not assigned below as 0 or null.
  std::memset(&config_, 0, sizeof config_);
  const auto& files = settings_.files;
  auto& model = config_.model_config;

  // Same feature settings for all four families: 16 kHz, 80 dimensions, greedy search.
  config_.feat_config.sample_rate = 16000;
  config_.feat_config.feature_dim = 80;
  config_.decoding_method = "greedy_search";
  model.num_threads = settings_.threads;
  model.debug = 0;
  provider_ = "cpu";

  switch (settings_.family) {
    case AsrFamily::FunasrNano:
      // The provider carries the config path after "cpu:", e.g.
      // "cpu:/opt/app/bin/funasr-cpu.conf".
      provider_ = "cpu:" + settings_.inference_config;
      language_ = funasr_language_name(settings_.language);
      // files.at throws std::out_of_range when fewer entries than the family needs were given.
      model.funasr_nano.encoder_adaptor = files.at(0).c_str();
      model.funasr_nano.llm = files.at(1).c_str();
      model.funasr_nano.embedding = files.at(2).c_str();
      model.funasr_nano.tokenizer = files.at(3).c_str();
      model.funasr_nano.max_new_tokens = 512;
      model.funasr_nano.top_p = 0.8f;
      model.funasr_nano.language = language_.c_str();
      model.funasr_nano.itn = 1;
      model.funasr_nano.hotwords = settings_.hotwords.c_str();
      break;
    case AsrFamily::Qwen3:
      // No language is set for qwen3 in this configuration.
      model.qwen3_asr.conv_frontend = files.at(0).c_str();
      model.qwen3_asr.encoder = files.at(1).c_str();
      model.qwen3_asr.decoder = files.at(2).c_str();
      model.qwen3_asr.tokenizer = files.at(3).c_str();
      model.qwen3_asr.max_total_len = 1024;
      model.qwen3_asr.max_new_tokens = 512;
      model.qwen3_asr.top_p = 0.8f;
      model.qwen3_asr.hotwords = settings_.hotwords.c_str();
      break;
    case AsrFamily::Whisper:
      // An empty language_ passes an empty string, not null, to the library.
      language_ = whisper_language(settings_.language);
      model.whisper.encoder = files.at(0).c_str();
      model.whisper.decoder = files.at(1).c_str();
      model.whisper.language = language_.c_str();
      model.whisper.task = "transcribe";
      model.tokens = files.at(2).c_str();
      break;
    case AsrFamily::NemoTransducer:
      model.transducer.encoder = files.at(0).c_str();
      model.transducer.decoder = files.at(1).c_str();
      model.transducer.joiner = files.at(2).c_str();
      model.tokens = files.at(3).c_str();
      model.model_type = "nemo_transducer";
      break;
  }
  // Assigned after the switch because FunasrNano replaces provider_ above; the pointer stays valid
  // while this object lives.
  model.provider = provider_.c_str();
}

}  // namespace murlex::engine
