// What "asr.load" hands the speech library: family names, hotwords, language tables, file
// resolution per family, the bundled CPU configuration, and the recognizer configuration itself.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "asr_config.h"
#include "engine_failure_text.h"

namespace murlex::engine {
namespace {

namespace fs = std::filesystem;

// A unique model directory holding the named (empty) files and folders.
struct ModelDir {
  // Named with two random numbers so separate runs and fixtures do not share a directory; the
  // destructor removes it with everything inside.
  fs::path dir;
  explicit ModelDir(std::initializer_list<std::string> files,
                    std::initializer_list<std::string> dirs = {}) {
    std::random_device rd;
    dir = fs::temp_directory_path() /
          ("murlex-asr-config-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
    // Each file is written with one character, so it exists as a regular file.
    for (const auto& f : files) std::ofstream(dir / f) << "x";
    for (const auto& d : dirs) fs::create_directories(dir / d);
  }
  ~ModelDir() { fs::remove_all(dir); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

// Only the four exact lowercase kind strings parse; a change of case, an underscore, a trailing
// space, an empty string or an unknown family gives nothing.
TEST(AsrFamily, KindsAreExactAndCaseSensitive) {
  EXPECT_EQ(parse_asr_family("funasr-nano"), AsrFamily::FunasrNano);
  EXPECT_EQ(parse_asr_family("qwen3"), AsrFamily::Qwen3);
  EXPECT_EQ(parse_asr_family("whisper"), AsrFamily::Whisper);
  EXPECT_EQ(parse_asr_family("nemo-transducer"), AsrFamily::NemoTransducer);
  for (const char* kind : {"Whisper", "", "nemo_transducer", "qwen3 ", "paraformer"}) {
    EXPECT_FALSE(parse_asr_family(kind)) << kind;
  }
  // Each family has its own fixed longest speech length in seconds.
  EXPECT_EQ(max_speech_seconds(AsrFamily::FunasrNano), 22);
  EXPECT_EQ(max_speech_seconds(AsrFamily::Qwen3), 50);
  EXPECT_EQ(max_speech_seconds(AsrFamily::Whisper), 30);
  EXPECT_EQ(max_speech_seconds(AsrFamily::NemoTransducer), 20);
}

TEST(AsrHotwords, ElementsAreJoinedWithCommasOnceTheTextIsNotEmpty) {
  struct Case {
    Json value;
    std::string text;
  };
  // A comma goes before an element only once the text so far is non-empty, so leading empty
  // elements vanish while later ones stay: {"", "b"} gives "b", but {"a", "", "b"} gives "a," then
  // "a,,b".
  const std::vector<Case> cases{
      {Json::array(), ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a,b"},
      {{"a", "", "b"}, "a,,b"},
      {{"", "b"}, "b"},
      {{"", ""}, ""},
      {{" a ", "b,c"}, " a ,b,c"},  // nothing trimmed or split
      {{"会议", "Murlex"}, "会议,Murlex"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_hotwords(c.value), c.text) << c.value.dump();

  // A value that is not an array fails as a whole, even a comma-separated string.
  for (const Json& bad : {Json("a,b"), Json(nullptr), Json::object(), Json(3)}) {
    EXPECT_EQ(failure_of([&] { join_hotwords(bad); }), "Invalid hotwords") << bad.dump();
  }
  // An array with any non-string element fails on that element with the singular message.
  for (const Json& bad : {Json{"a", 1}, Json{nullptr}, Json{"a", Json::array()}}) {
    EXPECT_EQ(failure_of([&] { join_hotwords(bad); }), "Invalid hotword") << bad.dump();
  }
}

TEST(AsrLanguages, CodesMapToTheFamiliesNames) {
  struct Row {
    const char* code;
    const char* funasr;
    const char* qwen3;
  };
  // Lookup is exact and case-sensitive: "ZH" and an already-English name find nothing.
  const Row rows[] = {
      {"zh", "中文", "Chinese"},  {"en", "英文", "English"},    {"yue", "粤语", "Cantonese"},
      {"ja", "日语", "Japanese"}, {"ko", "韩语", "Korean"},     {"fr", "法语", "French"},
      {"de", "德语", "German"},   {"es", "西班牙语", "Spanish"}, {"ru", "俄语", "Russian"},
      // not in the table: nothing for funasr-nano, unchanged for qwen3
      {"auto", "", "auto"},       {"", "", ""},                 {"Chinese", "", "Chinese"},
      {"ZH", "", "ZH"},           {"it", "", "it"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(funasr_language_name(row.code), row.funasr) << row.code;
    EXPECT_EQ(qwen3_language_name(row.code), row.qwen3) << row.code;
  }
}

// Only "" and lowercase "auto" clear the language; "AUTO" is not a code and is passed on
// unchanged.
TEST(AsrLanguages, Qwen3DecodesSetTheEnglishNameUnlessTheLanguageIsAutoOrEmpty) {
  EXPECT_EQ(qwen3_stream_language(""), "");
  EXPECT_EQ(qwen3_stream_language("auto"), "");
  EXPECT_EQ(qwen3_stream_language("zh"), "Chinese");
  EXPECT_EQ(qwen3_stream_language("yue"), "Cantonese");
  EXPECT_EQ(qwen3_stream_language("Chinese"), "Chinese");  // not a code: used as it is
  EXPECT_EQ(qwen3_stream_language("AUTO"), "AUTO");
}

// Whisper keeps exact lowercase codes it has tokens for, including "tl" and "haw"; "yue", region
// tags, upper case and full names become empty.
TEST(AsrLanguages, WhisperKeepsOnlyLanguagesItHasTokensFor) {
  for (const char* code : {"en", "zh", "ja", "ko", "fr", "de", "es", "ru", "tl", "haw"}) {
    EXPECT_EQ(whisper_language(code), code);
  }
  for (const char* code : {"auto", "", "yue", "fil", "EN", "zh-CN", "english"}) {
    EXPECT_EQ(whisper_language(code), "") << code;
  }
}

// funasr-nano needs three files and one folder, returned as full paths in the family's fixed order
// whatever the payload holds.
TEST(AsrModelFiles, FixedFilesAreResolvedInTableOrder) {
  ModelDir funasr({"encoder_adaptor.int8.onnx", "llm.int8.onnx", "embedding.int8.onnx"},
                  {"Qwen3-0.6B"});
  EXPECT_EQ(resolve_asr_model_files(AsrFamily::FunasrNano, funasr.dir.string(), Json::object()),
            (std::vector<std::string>{funasr.path("encoder_adaptor.int8.onnx"),
                                      funasr.path("llm.int8.onnx"),
                                      funasr.path("embedding.int8.onnx"),
                                      funasr.path("Qwen3-0.6B")}));
  // The first missing file in table order is the one reported.
  ModelDir qwen({"encoder.int8.onnx"}, {});
  // Only the encoder exists, so conv_frontend, first in table order, is the one reported.
  EXPECT_EQ(failure_of([&] {
              resolve_asr_model_files(AsrFamily::Qwen3, qwen.dir.string(), Json::object());
            }),
            "Model file not installed: " + qwen.path("conv_frontend.onnx"));
  // The three files exist but the tokenizer folder does not, so the tokenizer is reported.
  ModelDir qwen_no_tokenizer({"conv_frontend.onnx", "encoder.int8.onnx", "decoder.int8.onnx"});
  EXPECT_EQ(failure_of([&] {
              resolve_asr_model_files(AsrFamily::Qwen3, qwen_no_tokenizer.dir.string(),
                                      Json::object());
            }),
            "Model file not installed: " + qwen_no_tokenizer.path("tokenizer"));
}

// Shape checks run first: no "files", a string instead of an array, or too few entries (Whisper
// three, nemo-transducer four) give "Model files are required", and a non-string gives "Invalid
// model file", all before any file is looked for.
TEST(AsrModelFiles, ListedFilesAreCheckedBeforeAnyIsResolved) {
  ModelDir dir({"e.onnx", "d.onnx", "j.onnx", "tokens.txt"});
  const std::string base = dir.dir.string();
  struct Case {
    AsrFamily family;
    Json payload;
    std::string error;
  };
  const std::vector<Case> cases{
      {AsrFamily::Whisper, Json::object(), "Model files are required"},
      {AsrFamily::Whisper, {{"files", "e.onnx"}}, "Model files are required"},
      {AsrFamily::Whisper, {{"files", {"e.onnx", "d.onnx"}}}, "Model files are required"},
      {AsrFamily::NemoTransducer, {{"files", {"e.onnx", "d.onnx", "j.onnx"}}},
       "Model files are required"},
      {AsrFamily::Whisper, {{"files", {"e.onnx", "d.onnx", "tokens.txt", 4}}}, "Invalid model file"},
      {AsrFamily::Whisper, {{"files", {"e.onnx", nullptr, "tokens.txt"}}}, "Invalid model file"},
      // nemo-transducer resolves entries 0, 1, 3 and then 2
      {AsrFamily::NemoTransducer, {{"files", {"e.onnx", "d.onnx", "nope-j", "nope-t"}}},
       "Model file not installed: " + dir.path("nope-t")},
      {AsrFamily::Whisper, {{"files", {"e.onnx", "nope-d", "nope-t"}}},
       "Model file not installed: " + dir.path("nope-d")},
  };
  // With "nope-j" and "nope-t" both missing, nemo-transducer reports "nope-t" because it resolves
  // index 3 before index 2; Whisper reports "nope-d" as the first missing entry.
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { resolve_asr_model_files(c.family, base, c.payload); }), c.error)
        << c.payload.dump();
  }
}

// Entries beyond the family's count must be strings (5.5 fails) but are otherwise ignored; "x" is
// never looked for.
TEST(AsrModelFiles, ListedFilesComeBackByRoleWithAbsoluteNamesUsedAlone) {
  ModelDir dir({"e.onnx", "d.onnx", "j.onnx", "tokens.txt"});
  ModelDir elsewhere({"tokens.txt"});
  const Json nemo = {{"files", {"e.onnx", "d.onnx", "j.onnx", elsewhere.path("tokens.txt"), 5.5}}};
  // Extra entries must still be strings.
  EXPECT_EQ(failure_of([&] {
              resolve_asr_model_files(AsrFamily::NemoTransducer, dir.dir.string(), nemo);
            }),
            "Invalid model file");
  const Json ok = {{"files", {"e.onnx", "d.onnx", "j.onnx", elsewhere.path("tokens.txt"), "x"}}};
  // The absolute tokens path is used as it stands, not joined to the base, and a trailing slash on
  // the base still yields the same joined paths.
  EXPECT_EQ(resolve_asr_model_files(AsrFamily::NemoTransducer, dir.dir.string() + "/", ok),
            (std::vector<std::string>{dir.path("e.onnx"), dir.path("d.onnx"), dir.path("j.onnx"),
                                      elsewhere.path("tokens.txt")}));
  // Whisper returns encoder, decoder and tokens in payload order.
  const Json whisper = {{"files", {"e.onnx", "d.onnx", "tokens.txt"}}};
  EXPECT_EQ(resolve_asr_model_files(AsrFamily::Whisper, dir.dir.string(), whisper),
            (std::vector<std::string>{dir.path("e.onnx"), dir.path("d.onnx"),
                                      dir.path("tokens.txt")}));
}

// The bundled configuration is looked for by a fixed name in the given executable's directory;
// when absent the failure names the path it expected.
TEST(AsrBundledConfig, IsLookedUpBesideTheExecutable) {
  ModelDir bin({"murlex-engine", "funasr-cpu.conf"});
  EXPECT_EQ(bundled_inference_config_beside(bin.path("murlex-engine")), bin.path("funasr-cpu.conf"));
  ModelDir bare({"murlex-engine"});
  EXPECT_EQ(failure_of([&] { bundled_inference_config_beside(bare.path("murlex-engine")); }),
            "Model file not installed: " + bare.path("funasr-cpu.conf"));
  // For this process, the directory of /proc/self/exe (the build tree may have put one there).
  const fs::path beside_self = fs::canonical("/proc/self/exe").parent_path() / "funasr-cpu.conf";
  if (fs::exists(beside_self)) {
    EXPECT_EQ(locate_bundled_inference_config(), beside_self.string());
  } else {
    EXPECT_EQ(failure_of([] { locate_bundled_inference_config(); }),
              "Model file not installed: " + beside_self.string());
  }
}

// A null C string shows as "<null>" so an unset field fails the comparison readably instead of
// constructing a string from null.
std::string text(const char* s) { return s ? s : "<null>"; }

TEST(AsrRecognizerConfig, EachFamilyFillsOnlyItsOwnSection) {
  struct Case {
    RecognizerSettings settings;
    std::function<void(const SherpaOnnxOfflineRecognizerConfig&)> check;
  };
  // Four paths that each family maps to its own roles, checked back by position.
  const std::vector<std::string> four{"/m/a", "/m/b", "/m/c", "/m/d"};
  const std::vector<Case> cases{
      {{AsrFamily::FunasrNano, four, 3, "en", "a,b", "/bin/funasr-cpu.conf"},
       [](const SherpaOnnxOfflineRecognizerConfig& c) {
         // funasr-nano gets the files in order, 512 new tokens, top_p 0.8, temperature 0, inverse
         // text normalization on, the code mapped to its Chinese name and the joined hotwords; no
         // system prompt or tokens file.
         const auto& f = c.model_config.funasr_nano;
         EXPECT_EQ(text(f.encoder_adaptor), "/m/a");
         EXPECT_EQ(text(f.llm), "/m/b");
         EXPECT_EQ(text(f.embedding), "/m/c");
         EXPECT_EQ(text(f.tokenizer), "/m/d");
         EXPECT_EQ(f.max_new_tokens, 512);
         EXPECT_FLOAT_EQ(f.top_p, 0.8f);
         EXPECT_EQ(text(f.language), "英文");
         EXPECT_EQ(f.itn, 1);
         EXPECT_EQ(text(f.hotwords), "a,b");
         EXPECT_EQ(f.temperature, 0.0f);
         EXPECT_EQ(f.system_prompt, nullptr);
         EXPECT_EQ(c.model_config.tokens, nullptr);
         // The provider is "cpu:" followed by the bundled configuration path.
         EXPECT_EQ(text(c.model_config.provider), "cpu:/bin/funasr-cpu.conf");
       }},
      {{AsrFamily::FunasrNano, four, 4, "auto", "", "/x.conf"},
       [](const SherpaOnnxOfflineRecognizerConfig& c) {
         // "auto" is not in the language table, so funasr-nano gets an empty language.
         EXPECT_EQ(text(c.model_config.funasr_nano.language), "");
       }},
      {{AsrFamily::Qwen3, four, 8, "zh", "k", ""},
       [](const SherpaOnnxOfflineRecognizerConfig& c) {
         // qwen3 maps the four paths to front end, encoder, decoder and tokenizer, with a 1024
         // total length; funasr-nano's fields staying null shows only qwen3's section was written.
         const auto& q = c.model_config.qwen3_asr;
         EXPECT_EQ(text(q.conv_frontend), "/m/a");
         EXPECT_EQ(text(q.encoder), "/m/b");
         EXPECT_EQ(text(q.decoder), "/m/c");
         EXPECT_EQ(text(q.tokenizer), "/m/d");
         EXPECT_EQ(q.max_total_len, 1024);
         EXPECT_EQ(q.max_new_tokens, 512);
         EXPECT_FLOAT_EQ(q.top_p, 0.8f);
         EXPECT_EQ(text(q.hotwords), "k");
         EXPECT_EQ(q.temperature, 0.0f);
         EXPECT_EQ(c.model_config.tokens, nullptr);
         EXPECT_EQ(c.model_config.funasr_nano.language, nullptr);
       }},
      {{AsrFamily::Whisper, {"/w/e", "/w/d", "/w/t"}, 2, "auto", "ignored", ""},
       [](const SherpaOnnxOfflineRecognizerConfig& c) {
         // Whisper's third file goes to the shared tokens field, "auto" becomes empty so the model
         // detects, and the hotwords reach neither hotword-taking section.
         const auto& w = c.model_config.whisper;
         EXPECT_EQ(text(w.encoder), "/w/e");
         EXPECT_EQ(text(w.decoder), "/w/d");
         EXPECT_EQ(text(w.language), "");
         EXPECT_EQ(text(w.task), "transcribe");
         EXPECT_EQ(text(c.model_config.tokens), "/w/t");
         EXPECT_EQ(c.model_config.funasr_nano.hotwords, nullptr);
         EXPECT_EQ(c.model_config.qwen3_asr.hotwords, nullptr);
       }},
      {{AsrFamily::Whisper, {"/w/e", "/w/d", "/w/t"}, 2, "de", "", ""},
       [](const SherpaOnnxOfflineRecognizerConfig& c) {
         EXPECT_EQ(text(c.model_config.whisper.language), "de");
       }},
      // Cantonese has no Whisper token: the library would end the engine, so it detects instead.
      {{AsrFamily::Whisper, {"/w/e", "/w/d", "/w/t"}, 2, "yue", "", ""},
       [](const SherpaOnnxOfflineRecognizerConfig& c) {
         // "yue" is dropped to empty, so Whisper detects the language instead.
         EXPECT_EQ(text(c.model_config.whisper.language), "");
       }},
      {{AsrFamily::NemoTransducer, four, 1, "en", "x", ""},
       [](const SherpaOnnxOfflineRecognizerConfig& c) {
         // nemo-transducer's fourth path is the shared tokens file, and model_type names the
         // transducer variant; Whisper's section stays null.
         const auto& t = c.model_config.transducer;
         EXPECT_EQ(text(t.encoder), "/m/a");
         EXPECT_EQ(text(t.decoder), "/m/b");
         EXPECT_EQ(text(t.joiner), "/m/c");
         EXPECT_EQ(text(c.model_config.tokens), "/m/d");
         EXPECT_EQ(text(c.model_config.model_type), "nemo_transducer");
         EXPECT_EQ(c.model_config.whisper.encoder, nullptr);
       }},
  };
  // Settings every family shares: 16 kHz, 80 feature dimensions, greedy search, the requested
  // thread count, debug off, no hotwords file and max_active_paths 0.
  for (const auto& c : cases) {
    RecognizerConfig config(c.settings);
    const auto& raw = config.get();
    SCOPED_TRACE(static_cast<int>(c.settings.family));
    EXPECT_EQ(raw.feat_config.sample_rate, 16000);
    EXPECT_EQ(raw.feat_config.feature_dim, 80);
    EXPECT_EQ(text(raw.decoding_method), "greedy_search");
    EXPECT_EQ(raw.model_config.num_threads, c.settings.threads);
    EXPECT_EQ(raw.model_config.debug, 0);
    EXPECT_EQ(raw.hotwords_file, nullptr);
    EXPECT_EQ(raw.max_active_paths, 0);
    // Only funasr-nano appends the configuration path to its provider; the rest get plain "cpu".
    if (c.settings.family != AsrFamily::FunasrNano) {
      EXPECT_EQ(text(raw.model_config.provider), "cpu");
    }
    // model_type and the transducer section are left null for every family except nemo-transducer.
    if (c.settings.family != AsrFamily::NemoTransducer) {
      EXPECT_EQ(raw.model_config.model_type, nullptr);
      EXPECT_EQ(raw.model_config.transducer.encoder, nullptr);
    }
    // The family's own checks run after the shared ones, under the same trace.
    c.check(raw);
  }
}

}  // namespace
}  // namespace murlex::engine
