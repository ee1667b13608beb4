/*
 * Owns the audio library context, restricted to the PulseAudio backend, and lists capture sources
 * without the monitors of outputs. It also turns device ids and names into text that the strict
 * JSON writer accepts. An AudioContext can be made only through open_audio_context, which marks it
 * initialised after ma_context_init succeeds, so the destructor uninitialises only a live context.
 */
#include "audio_context.h"

#include <cstring>
#include <set>

#include "audio_error.h"
#include "sound_server.h"

namespace murlex::audio {

void check_audio_result(ma_result result) {
    if (result != MA_SUCCESS) throw AudioError("Audio device error: " + std::to_string(int(result)));
}

AudioContext::AudioContext() : context_(std::make_unique<ma_context>()) {
    std::memset(context_.get(), 0, sizeof(ma_context));
}

AudioContext::~AudioContext() {
    // When open_audio_context throws, the unique_ptr destroys a context that was never
    // initialised, and this check skips the uninit.
    if (initialised_) ma_context_uninit(context_.get());
}

std::unique_ptr<AudioContext> open_audio_context() {
    std::unique_ptr<AudioContext> context(new AudioContext());
    ma_backend backends[] = {ma_backend_pulseaudio};
    ma_context_config config = ma_context_config_init();
    config.pulse.pApplicationName = "murlex-audio";
    // The count 1 matches the one-entry backend array above.
    check_audio_result(ma_context_init(backends, 1, &config, context->get()));
    context->initialised_ = true;
    return context;
}

std::vector<CaptureDeviceEntry> list_capture_devices(AudioContext& context) {
    ma_device_info* playback = nullptr;
    ma_device_info* capture = nullptr;
    ma_uint32 playbackCount = 0, captureCount = 0;
    check_audio_result(
        ma_context_get_devices(context.get(), &playback, &playbackCount, &capture, &captureCount));
    std::set<std::string> monitors = sound_server_monitor_sources();
    std::vector<CaptureDeviceEntry> devices;
    for (ma_uint32 i = 0; i < captureCount; ++i) {
        // Monitor sources are dropped by exact name, leaving only real inputs.
        if (monitors.count(capture[i].id.pulse)) continue;
        CaptureDeviceEntry entry;
        entry.id = capture[i].id;
        entry.label = trim_incomplete_utf8(capture[i].name);
        devices.push_back(entry);
    }
    return devices;
}

static bool valid_utf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        // Sequence length comes from the lead byte: 1, 2, 3 or 4, or 0 for a continuation byte or
        // an unknown lead. Only the lengths and the continuation marks are checked.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string device_id_text(const ma_device_id& id) {
    // strnlen stops at the buffer size, so an id without a terminator still gives bounded text.
    size_t n = strnlen(id.pulse, sizeof(id.pulse));
    std::string text(id.pulse, n);
    if (text.empty() || !valid_utf8(text)) throw AudioError("Invalid audio device ID");
    return text;
}

std::string trim_incomplete_utf8(std::string text) {
    // Walk back over continuation bytes to the last lead byte and check its sequence is whole.
    size_t end = text.size();
    size_t i = end;
    while (i > 0 && (static_cast<unsigned char>(text[i - 1]) & 0xC0) == 0x80 && end - i < 4) --i;
    // Text made only of continuation bytes is returned unchanged.
    if (i == 0) return text;
    unsigned char lead = text[i - 1];
    // An unrecognised lead counts as needing 1 byte, so nothing is cut for it.
    size_t need = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    if (end - (i - 1) < need) text.resize(i - 1);
    return text;
}

}  // namespace murlex::audio
