#include "capture_devices.h"

#include <cstring>

namespace murlex::audio {
namespace {

class MiniaudioCaptureDevice final : public CaptureDevice {
public:
    MiniaudioCaptureDevice() { std::memset(&device_, 0, sizeof(device_)); }
    ~MiniaudioCaptureDevice() override {
        if (!initialised_) return;
        // Releasing a running device does not wake its PulseAudio loop, which then waits for the
        // next server event; a stream whose source has vanished never gets one. Stopping wakes it.
        ma_device_stop(&device_);
        ma_device_uninit(&device_);
    }

    void init(AudioContext& context, const std::string& sourceName, CaptureSource& source) {
        std::memset(&id_, 0, sizeof(id_));
        std::strncpy(id_.pulse, sourceName.c_str(), sizeof(id_.pulse) - 1);
        ma_device_config config = ma_device_config_init(ma_device_type_capture);
        config.capture.pDeviceID = &id_;
        config.capture.format = ma_format_s16;
        config.capture.channels = 1;
        config.sampleRate = kSampleRate;
        config.periodSizeInMilliseconds = 20;
        config.dataCallback = &MiniaudioCaptureDevice::on_data;
        config.notificationCallback = &MiniaudioCaptureDevice::on_notification;
        config.pUserData = &source;
        config.pulse.pStreamNameCapture = source.track == "mic" ? "Microphone" : "System audio";
        check_audio_result(ma_device_init(context.get(), &config, &device_));
        initialised_ = true;
    }

    int start() override { return ma_device_start(&device_); }
    int stop() override { return ma_device_stop(&device_); }

private:
    static void on_data(ma_device* device, void*, const void* input, ma_uint32 frames) {
        auto* source = static_cast<CaptureSource*>(device->pUserData);
        source->session->on_capture_data(*source, input, frames);
    }

    // On the PulseAudio backend a "stopped" notification means either our own stop or the server
    // suspending an idle source, which resumes by itself; neither is a lost device. A source that
    // really goes away is reported by the sound-server watcher instead.
    static void on_notification(const ma_device_notification* notification) {
        if (notification->type != ma_device_notification_type_interruption_began) return;
        auto* source = static_cast<CaptureSource*>(notification->pDevice->pUserData);
        source->session->on_device_notification(*source);
    }

    ma_device device_;
    ma_device_id id_;
    bool initialised_ = false;
};

}  // namespace

std::unique_ptr<CaptureDevice> open_capture_device(AudioContext& context, const std::string& sourceName,
                                                   CaptureSource& source) {
    auto device = std::make_unique<MiniaudioCaptureDevice>();
    device->init(context, sourceName, source);
    return device;
}

}  // namespace murlex::audio
