/*
 * Device threads call on_capture_data and on_device_notification, and the command thread calls
 * handle_audio_command. All of them only enqueue JSON messages under mutex_, which the writer
 * thread alone pops and writes. Audio is placed on one timeline in 16 kHz samples: recordStart_
 * marks the current recording span and baseOffset_ carries the length of earlier spans, so pause
 * and resume continue one timeline. A backpressure or device failure flushes pending audio, queues
 * an error and refuses every later command except "stop". close_capture_session flushes, releases
 * devices outside the lock, then drains and joins the writer.
 */
#include "capture_session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio_error.h"
#include "base64.h"
#include "json_output.h"

namespace murlex::audio {

int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

CaptureSession::CaptureSession(bool preview, SessionHooks hooks) : hooks_(std::move(hooks)), preview_(preview) {
    if (!hooks_.clock) hooks_.clock = monotonic_ns;
    if (!hooks_.write) hooks_.write = print_json_line;
    // A failed write ends the process at once with _exit, skipping destructors and the rest of the
    // queue.
    if (!hooks_.onWriteFailure) hooks_.onWriteFailure = [] { _exit(1); };
}

CaptureSession::~CaptureSession() { close_capture_session(); }

void CaptureSession::start_writer() { writer_ = std::thread([this] { writer_loop(); }); }

CaptureSource& CaptureSession::add_capture_source(const std::string& track, const DeviceOpener& open) {
    auto source = std::make_unique<CaptureSource>();
    source->session = this;
    source->track = track;
    // If start fails, the device is released before throwing, and the source is never registered.
    source->device = open(*source);  // throws on a refused initialisation
    int result = source->device->start();
    if (result != 0) {
        source->device.reset();
        throw AudioError("Audio device error: " + std::to_string(result));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    sources_.push_back(std::move(source));
    return *sources_.back();
}

void CaptureSession::queue_ready(bool micFellBack) {
    std::lock_guard<std::mutex> lock(mutex_);
    enqueue_message({{"micFellBack", micFellBack}, {"type", "ready"}});
}

void CaptureSession::enqueue_message(nlohmann::json message) {
    queue_.push_back(std::move(message));
    wake_.notify_one();
}

void CaptureSession::flush_source_chunk(CaptureSource& source) {
    if (source.pending.empty()) return;
    std::string pcm = base64_encode(reinterpret_cast<const unsigned char*>(source.pending.data()),
                                    source.pending.size());
    // start_ms is samples × 0.0625, i.e. samples / 16 at 16 kHz. For example, chunkStart 1600
    // gives 100 ms.
    enqueue_message({{"pcm", std::move(pcm)},
                     {"sample_rate", kSampleRate},
                     {"start_ms", double(source.chunkStart) * 0.0625},
                     {"track", source.track},
                     {"type", "audio"}});
    source.pending.clear();
}

void CaptureSession::flush_all_sources() {
    for (auto& source : sources_) flush_source_chunk(*source);
}

// Nanoseconds to microseconds, then microseconds to 16 kHz samples, both truncating, so every
// reader of the clock agrees on the same position.
int64_t CaptureSession::samples_since(int64_t start, int64_t now) const {
    // Example: 1,234,567,890 ns becomes 1,234,567 µs, then 19,753,072 / 1000 = 19,753 samples.
    return ((now - start) / 1000) * 16 / 1000;
}

void CaptureSession::on_capture_data(CaptureSource& source, const void* input, uint32_t frames) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is queued after a failure, or while the session is neither recording nor previewing.
    if (failed_ || frames == 0 || (!recording_ && !preview_)) return;

    // Once 512 messages wait unwritten, the session fails instead of letting the queue grow.
    if (queue_.size() >= kBackpressureMessages) {
        failed_ = true;
        recording_ = false;
        flush_all_sources();
        enqueue_message(error_message("error.audio_backpressure"));
        return;
    }

    int64_t now = hooks_.clock();
    const size_t bytes = size_t(frames) * 2;
    const auto* samples = static_cast<const int16_t*>(input);

    // At most one level per source every 160 ms: the RMS of this callback's samples, which is 0
    // for null input. frames is non-zero here, so the division is defined.
    if (now - source.lastLevelTime >= kLevelIntervalNs) {
        double sum = 0.0;
        if (samples) {
            for (uint32_t i = 0; i < frames; ++i) {
                double s = samples[i] / 32768.0;
                sum += s * s;
            }
        }
        double level = std::sqrt(sum / frames);
        enqueue_message({{"level", level}, {"track", source.track}, {"type", "level"}});
        source.lastLevelTime = now;
    }

    // Preview sends levels only. Audio chunks go out only while recording without preview.
    if (!recording_ || preview_) return;

    // The timeline position of this callback's first frame. Example: 2 s into the first span with
    // baseOffset_ 0 and 320 frames gives 32000 − 320 = 31680.
    int64_t pos = samples_since(recordStart_, now) + baseOffset_ - int64_t(frames);
    // Only a forward gap of more than 1600 samples triggers a jump. A device running ahead of the
    // clock just keeps counting from nextSample.
    if (pos - source.nextSample > kGapSamples) {
        // The device delivered nothing for a while (a loopback of silence does that): close the
        // pending chunk and place the next one where the clock says it belongs.
        flush_source_chunk(source);
        source.nextSample = pos > 0 ? pos : 0;
    }
    if (source.pending.empty()) source.chunkStart = source.nextSample;
    size_t old = source.pending.size();
    source.pending.resize(old + bytes);
    if (samples)
        std::memcpy(source.pending.data() + old, samples, bytes);
    else
        std::memset(source.pending.data() + old, 0, bytes);
    source.nextSample += frames;
    // 5120 bytes is 2560 samples, 160 ms. A whole callback is appended first, so a chunk can run
    // slightly longer.
    if (source.pending.size() >= kChunkBytes) flush_source_chunk(source);
}

// Ignored while paused, because a stop the session issued itself is not a loss. Only the first
// failure is reported.
void CaptureSession::on_device_notification(CaptureSource& source) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_ || failed_) return;
    failed_ = true;
    recording_ = false;
    flush_all_sources();
    enqueue_message(error_message("Audio input disconnected: " + source.track));
}

bool CaptureSession::handle_audio_command(const std::string& line) {
    bool startGroup;
    if (line == "start" || line == "resume")
        startGroup = true;
    else if (line == "pause" || line == "stop")
        startGroup = false;
    else
        throw AudioError("Unknown audio command");
    const bool isStop = line == "stop";

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // After a failure, only "stop" still gets through.
        if (failed_ && !isStop) throw AudioError("Audio capture has failed");
        if (startGroup) {
            // A start or resume while already recording keeps the current span and its clock.
            if (!recording_) {
                recordStart_ = hooks_.clock();
                for (auto& source : sources_) source->nextSample = baseOffset_;
                recording_ = true;
            }
            paused_ = false;
        } else {
            if (recording_) {
                // The elapsed span is added to baseOffset_, which is then raised to the furthest
                // source's nextSample, so resumed audio never overlaps earlier chunks. Example: a
                // 1 s span adds 16000, and a source at 16320 lifts the base to 16320.
                baseOffset_ += samples_since(recordStart_, hooks_.clock());
                for (auto& source : sources_) baseOffset_ = std::max(baseOffset_, source->nextSample);
            }
            recording_ = false;
            paused_ = true;
            flush_all_sources();
            // "stop" also ends preview, so no more levels are sent.
            if (isStop) preview_ = false;
        }
    }

    // Devices are started and stopped without the lock: stopping waits for the device thread,
    // which may be waiting for the lock in a callback.
    for (auto& source : sources_) {
        if (!source->device) continue;
        int result = startGroup ? source->device->start() : source->device->stop();
        if (result != 0) throw AudioError("Audio device error: " + std::to_string(result));
    }

    std::lock_guard<std::mutex> lock(mutex_);
    // A failure reported while devices were being toggled is caught here, so no ack is queued for
    // it.
    if (failed_ && !isStop) throw AudioError("Audio capture has failed");
    enqueue_message({{"command", line}, {"type", "ack"}});
    return isStop;
}

void CaptureSession::writer_loop() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
        // The loop returns only with an empty queue, so every queued message is written before
        // shutdown.
        if (queue_.empty()) return;
        nlohmann::json message = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while writing so a slow standard output does not block device callbacks.
        lock.unlock();
        if (!hooks_.write(message)) {
            hooks_.onWriteFailure();
            return;
        }
    }
}

void CaptureSession::close_capture_session() {
    // Runs once. The destructor calls it again after run_capture does.
    if (closed_) return;
    closed_ = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = true;
        recording_ = false;
        preview_ = false;
        flush_all_sources();
    }
    // Devices are released outside the lock, as CaptureDevice requires. Callbacks still running
    // see recording and preview off, and paused set, so they queue nothing.
    for (auto& source : sources_) source->device.reset();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        sources_.clear();
        // stopping_ is set only after the devices are gone, so nothing can be queued after the
        // writer exits.
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
}

}  // namespace murlex::audio
