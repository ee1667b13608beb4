#pragma once
// The streaming capture session: tracks on one recording timeline, levels, chunks, commands and
// the writer thread that alone writes to standard output while the session exists.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace murlex::audio {

// One running capture device. Destroying it releases the device (stopping it and ending its
// thread); it must never be destroyed while the session lock is held.
class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual int start() = 0;  // audio library result code, 0 on success
    virtual int stop() = 0;
};

class CaptureSession;

struct CaptureSource {
    CaptureSession* session = nullptr;
    std::string track;  // "mic" or "system"
    std::unique_ptr<CaptureDevice> device;  // set once initialised
    int64_t nextSample = 0;   // timeline position (16 kHz samples) of the next sample
    int64_t chunkStart = 0;   // timeline position of the first pending sample
    std::string pending;      // 16-bit little-endian mono PCM not yet sent
    int64_t lastLevelTime = 0;
};

struct SessionHooks {
    std::function<int64_t()> clock;                        // monotonic nanoseconds
    std::function<bool(const nlohmann::json&)> write;      // one line to standard output
    std::function<void()> onWriteFailure;                  // ends the process (exit code 1)
};

constexpr int kSampleRate = 16000;
constexpr size_t kChunkBytes = 5120;          // 160 ms of 16 kHz mono s16
constexpr size_t kBackpressureMessages = 512;
constexpr int64_t kLevelIntervalNs = 160000000;
constexpr int64_t kGapSamples = 1600;         // 100 ms

class CaptureSession {
public:
    explicit CaptureSession(bool preview, SessionHooks hooks = {});
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    void start_writer();  // throws std::system_error when the thread cannot be created

    using DeviceOpener = std::function<std::unique_ptr<CaptureDevice>(CaptureSource&)>;
    // Opens (initialises) the device through `open`, starts it and registers the source.
    CaptureSource& add_capture_source(const std::string& track, const DeviceOpener& open);

    void queue_ready(bool micFellBack);

    // One command line (carriage return already removed). Throws AudioError for a line that
    // ends the run. Returns true after "stop".
    bool handle_audio_command(const std::string& line);

    // Device thread: N frames of 16 kHz mono s16 (null input counts as silence).
    void on_capture_data(CaptureSource& source, const void* input, uint32_t frames);
    // Device thread: the device stopped or was interrupted without a command.
    void on_device_notification(CaptureSource& source);

    void close_capture_session();

    const std::vector<std::unique_ptr<CaptureSource>>& sources() const { return sources_; }

private:
    void enqueue_message(nlohmann::json message);  // lock held
    void flush_source_chunk(CaptureSource& source);  // lock held
    void flush_all_sources();                        // lock held
    int64_t samples_since(int64_t start, int64_t now) const;
    void writer_loop();

    SessionHooks hooks_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<nlohmann::json> queue_;
    std::thread writer_;
    std::vector<std::unique_ptr<CaptureSource>> sources_;
    bool recording_ = false;
    bool preview_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    bool paused_ = false;
    bool closed_ = false;
    int64_t baseOffset_ = 0;
    int64_t recordStart_ = 0;
};

int64_t monotonic_ns();

}  // namespace murlex::audio
