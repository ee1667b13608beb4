#pragma once
// The audio library's context, the capture device list and device-id text.
#include <miniaudio/miniaudio.h>

#include <memory>
#include <string>
#include <vector>

namespace murlex::audio {

// Throws AudioError "Audio device error: <code>" for any non-zero result.
void check_audio_result(ma_result result);

// One per process; the backend list holds PulseAudio alone.
class AudioContext {
public:
    AudioContext(const AudioContext&) = delete;
    AudioContext& operator=(const AudioContext&) = delete;
    ~AudioContext();
    ma_context* get() { return context_.get(); }

private:
    friend std::unique_ptr<AudioContext> open_audio_context();
    AudioContext();
    std::unique_ptr<ma_context> context_;
    bool initialised_ = false;
};

std::unique_ptr<AudioContext> open_audio_context();

struct CaptureDeviceEntry {
    ma_device_id id;
    std::string label;
};

// The microphones the user can pick: the sound server's sources without the monitors of its sinks
// (system audio has a track of its own, as a loopback endpoint never shows up among microphones).
std::vector<CaptureDeviceEntry> list_capture_devices(AudioContext& context);

// The id text that `devices` shows and `--device` expects; "Invalid audio device ID" when empty
// or not UTF-8.
std::string device_id_text(const ma_device_id& id);

// The library cuts long names at a byte limit, which can split a UTF-8 sequence; drop such a tail
// so the name stays writable.
std::string trim_incomplete_utf8(std::string text);

}  // namespace murlex::audio
