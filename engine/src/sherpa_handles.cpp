#include "sherpa_handles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murlex::engine {
namespace {

// What a trial child reports when the library made the object and let it go on.
constexpr int kTrialLoaded = 77;

// What trials have proved: this configuration, over these very files, loads. A repeated load (a new
// recording's "vad.load", a speaker model rebuilt for another thread count) skips its trial. The
// thread count is left out: it sizes the run time's pools and has no say in whether a model loads.
// A file is known by device, inode, size and modification time, so a replaced file is tried anew.
std::set<std::string>& proven_loads() {
  static std::set<std::string> keys;
  return keys;
}

class TrialKey {
 public:
  explicit TrialKey(const char* what) { text(what); }
  TrialKey& text(const char* value) {
    const std::string v = value ? value : "";
    key_ += std::to_string(v.size()) + ':' + v + ';';
    return *this;
  }
  TrialKey& number(double value) {
    key_ += std::to_string(value) + ';';
    return *this;
  }
  // The path text and what is behind it now; an empty path adds nothing but its text.
  TrialKey& file(const char* path) {
    text(path);
    struct stat st {};
    if (path && *path && ::stat(path, &st) == 0) {
      key_ += std::to_string(st.st_dev) + '/' + std::to_string(st.st_ino) + '/' +
              std::to_string(st.st_size) + '/' + std::to_string(st.st_mtim.tv_sec) + '.' +
              std::to_string(st.st_mtim.tv_nsec) + ';';
    } else {
      key_ += "?;";
    }
    return *this;
  }
  const std::string& get() const { return key_; }

 private:
  std::string key_;
};

// Runs one library constructor; an exception escaping the library means "not created". The trial
// also asks the new object one question (`usable`): the library hands out an object without a model
// behind it for some files it cannot take, and the first use of that object crashes.
template <typename Handle, typename Create, typename Usable>
Handle create_guarded(const char* what, const TrialKey& key, Create&& create,
                      Usable&& usable) noexcept {
  try {
    if (!proven_loads().contains(key.get())) {
      if (!survives_trial_load(what, [&] {
            const auto* made = create();
            return made != nullptr && usable(made);
          })) {
        return Handle();
      }
    }
    Handle made(create());
    if (made) proven_loads().insert(key.get());
    return made;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "murlex-engine: %s failed: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "murlex-engine: %s failed with an unknown error\n", what);
  }
  return Handle();
}

}  // namespace

bool survives_trial_load(const char* what, const std::function<bool()>& create) noexcept {
  std::fflush(nullptr);  // nothing buffered here may be written twice by the child
  const pid_t engine = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    // No trial possible (out of processes or memory): load as we would without one.
    std::fprintf(stderr, "murlex-engine: no trial load for %s: fork failed\n", what);
    return true;
  }
  if (child == 0) {
    // The trial ends with the engine, whatever happens to it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != engine) ::_exit(1);
    bool loaded = false;
    try {
      loaded = create();
    } catch (...) {
    }
    // No destructors, no atexit handlers: the object and everything else go with the process.
    ::_exit(loaded ? kTrialLoaded : 1);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return true;  // cannot happen for our own child; load as without a trial
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kTrialLoaded) return true;
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "murlex-engine: %s crashed in a trial load (signal %d)\n", what,
                 WTERMSIG(status));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 1) {
    std::fprintf(stderr, "murlex-engine: %s ended a trial load (exit code %d)\n", what,
                 WEXITSTATUS(status));
  }
  return false;
}

OfflineRecognizerHandle create_offline_recognizer(const SherpaOnnxOfflineRecognizerConfig& config) {
  const auto& m = config.model_config;
  TrialKey key("recognizer");
  key.number(config.feat_config.sample_rate).number(config.feat_config.feature_dim)
      .text(config.decoding_method).text(m.provider).text(m.model_type).file(m.tokens)
      .file(m.transducer.encoder).file(m.transducer.decoder).file(m.transducer.joiner)
      .file(m.whisper.encoder).file(m.whisper.decoder).text(m.whisper.language).text(m.whisper.task)
      .file(m.funasr_nano.encoder_adaptor).file(m.funasr_nano.llm).file(m.funasr_nano.embedding)
      .file(m.funasr_nano.tokenizer).text(m.funasr_nano.language).text(m.funasr_nano.hotwords)
      .number(m.funasr_nano.max_new_tokens).number(m.funasr_nano.top_p).number(m.funasr_nano.itn)
      .file(m.qwen3_asr.conv_frontend).file(m.qwen3_asr.encoder).file(m.qwen3_asr.decoder)
      .file(m.qwen3_asr.tokenizer).text(m.qwen3_asr.hotwords).number(m.qwen3_asr.max_total_len)
      .number(m.qwen3_asr.max_new_tokens).number(m.qwen3_asr.top_p);
  return create_guarded<OfflineRecognizerHandle>(
      "loading the recognition model", key,
      [&] { return SherpaOnnxCreateOfflineRecognizer(&config); }, [](const auto*) { return true; });
}

VoiceDetectorHandle create_voice_detector(const SherpaOnnxVadModelConfig& config,
                                          float buffer_seconds) {
  const auto& silero = config.silero_vad;
  TrialKey key("voice activity");
  key.file(silero.model).number(silero.threshold).number(silero.min_silence_duration)
      .number(silero.min_speech_duration).number(silero.window_size)
      .number(silero.max_speech_duration).number(config.sample_rate).text(config.provider)
      .number(buffer_seconds);
  return create_guarded<VoiceDetectorHandle>(
      "loading the VAD model", key,
      [&] { return SherpaOnnxCreateVoiceActivityDetector(&config, buffer_seconds); },
      [](const auto*) { return true; });
}

EmbeddingExtractorHandle create_embedding_extractor(
    const SherpaOnnxSpeakerEmbeddingExtractorConfig& config) {
  TrialKey key("speaker embedding");
  key.file(config.model).text(config.provider);
  return create_guarded<EmbeddingExtractorHandle>(
      "loading the speaker embedding model", key,
      [&] { return SherpaOnnxCreateSpeakerEmbeddingExtractor(&config); },
      [](const SherpaOnnxSpeakerEmbeddingExtractor* made) {
        return SherpaOnnxSpeakerEmbeddingExtractorDim(made) > 0;
      });
}

DiarizerHandle create_diarizer(const SherpaOnnxOfflineSpeakerDiarizationConfig& config) {
  TrialKey key("speaker segmentation");
  key.file(config.segmentation.pyannote.model).text(config.segmentation.provider)
      .file(config.embedding.model).text(config.embedding.provider)
      .number(config.clustering.num_clusters).number(config.clustering.threshold)
      .number(config.min_duration_on).number(config.min_duration_off);
  return create_guarded<DiarizerHandle>(
      "loading the speaker segmentation models", key,
      [&] { return SherpaOnnxCreateOfflineSpeakerDiarization(&config); },
      [](const SherpaOnnxOfflineSpeakerDiarization* made) {
        return SherpaOnnxOfflineSpeakerDiarizationGetSampleRate(made) > 0;
      });
}

}  // namespace murlex::engine
