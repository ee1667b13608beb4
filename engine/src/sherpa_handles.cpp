#include "sherpa_handles.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murlex::engine {
namespace {

// What a trial child reports when the library made the object and let it go on.
constexpr int kTrialLoaded = 77;

// Runs one library constructor; an exception escaping the library means "not created". The trial
// also asks the new object one question (`usable`): the library hands out an object without a model
// behind it for some files it cannot take, and the first use of that object crashes.
template <typename Handle, typename Create, typename Usable>
Handle create_guarded(const char* what, Create&& create, Usable&& usable) noexcept {
  try {
    if (!survives_trial_load(what, [&] {
          const auto* made = create();
          return made != nullptr && usable(made);
        })) {
      return Handle();
    }
    return Handle(create());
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
  return create_guarded<OfflineRecognizerHandle>(
      "loading the recognition model", [&] { return SherpaOnnxCreateOfflineRecognizer(&config); },
      [](const auto*) { return true; });
}

VoiceDetectorHandle create_voice_detector(const SherpaOnnxVadModelConfig& config,
                                          float buffer_seconds) {
  return create_guarded<VoiceDetectorHandle>("loading the VAD model", [&] {
    return SherpaOnnxCreateVoiceActivityDetector(&config, buffer_seconds);
  }, [](const auto*) { return true; });
}

EmbeddingExtractorHandle create_embedding_extractor(
    const SherpaOnnxSpeakerEmbeddingExtractorConfig& config) {
  return create_guarded<EmbeddingExtractorHandle>("loading the speaker embedding model", [&] {
    return SherpaOnnxCreateSpeakerEmbeddingExtractor(&config);
  }, [](const SherpaOnnxSpeakerEmbeddingExtractor* made) {
    return SherpaOnnxSpeakerEmbeddingExtractorDim(made) > 0;
  });
}

DiarizerHandle create_diarizer(const SherpaOnnxOfflineSpeakerDiarizationConfig& config) {
  return create_guarded<DiarizerHandle>("loading the speaker segmentation models", [&] {
    return SherpaOnnxCreateOfflineSpeakerDiarization(&config);
  }, [](const SherpaOnnxOfflineSpeakerDiarization* made) {
    return SherpaOnnxOfflineSpeakerDiarizationGetSampleRate(made) > 0;
  });
}

}  // namespace murlex::engine
