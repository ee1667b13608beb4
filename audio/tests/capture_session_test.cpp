// The capture session's timeline, levels, commands and failure rules, driven with scripted devices
// and a hand-moved clock so every position can be checked exactly.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "audio_error.h"
#include "capture_session.h"

using murlex::audio::AudioError;
using murlex::audio::CaptureDevice;
using murlex::audio::CaptureSession;
using murlex::audio::CaptureSource;
using murlex::audio::SessionHooks;
using nlohmann::json;

namespace {

constexpr int64_t kMs = 1000000;

struct FakeDevice : CaptureDevice {
    int startResult = 0;
    int* starts;
    int* stops;
    FakeDevice(int* s, int* t) : starts(s), stops(t) {}
    int start() override {
        ++*starts;
        return startResult;
    }
    int stop() override {
        ++*stops;
        return 0;
    }
};

class Harness {
public:
    explicit Harness(bool preview = false) {
        SessionHooks hooks;
        hooks.clock = [this] { return now.load(); };
        hooks.write = [this](const json& m) {
            std::unique_lock<std::mutex> lock(mutex);
            gate.wait(lock, [this] { return !blocked; });
            written.push_back(m);
            return true;
        };
        session = std::make_unique<CaptureSession>(preview, hooks);
        session->start_writer();
    }
    CaptureSource& add(const std::string& track, int startResult = 0) {
        return session->add_capture_source(track, [&](CaptureSource&) {
            auto d = std::make_unique<FakeDevice>(&starts, &stops);
            d->startResult = startResult;
            return d;
        });
    }
    // One 20 ms period of a constant sample value on a source, the clock moved first.
    void period(CaptureSource& source, int16_t value = 1000) {
        now += 20 * kMs;
        std::vector<int16_t> samples(320, value);
        session->on_capture_data(source, samples.data(), 320);
    }
    void periods(std::initializer_list<CaptureSource*> sources, int count) {
        for (int i = 0; i < count; ++i) {
            now += 20 * kMs;
            std::vector<int16_t> samples(320, 1000);
            for (CaptureSource* s : sources) session->on_capture_data(*s, samples.data(), 320);
        }
    }
    std::vector<json> finish() {
        session->close_capture_session();
        return written;
    }
    void block(bool b) {
        std::lock_guard<std::mutex> lock(mutex);
        blocked = b;
        gate.notify_all();
    }

    std::atomic<int64_t> now{1000 * kMs};
    int starts = 0, stops = 0;
    std::unique_ptr<CaptureSession> session;

private:
    std::mutex mutex;
    std::condition_variable gate;
    bool blocked = false;
    std::vector<json> written;
};

std::vector<json> of_type(const std::vector<json>& all, const std::string& type, const std::string& track = "") {
    std::vector<json> out;
    for (const json& m : all)
        if (m["type"] == type && (track.empty() || m.value("track", "") == track)) out.push_back(m);
    return out;
}

size_t pcm_bytes(const json& audio) {
    std::string b64 = audio["pcm"];
    size_t pad = b64.size() >= 2 ? (b64[b64.size() - 1] == '=') + (b64[b64.size() - 2] == '=') : 0;
    return b64.size() / 4 * 3 - pad;
}

}  // namespace

TEST(AudioCaptureSession, PauseFoldsElapsedTimeAndBothTracksResumeFromOnePosition) {
    Harness h;
    auto& mic = h.add("mic");
    auto& sys = h.add("system");
    h.session->queue_ready(false);
    h.session->handle_audio_command("start");
    h.periods({&mic, &sys}, 50);  // one second
    h.session->handle_audio_command("pause");
    h.now += 10000 * kMs;         // ten seconds paused
    h.session->handle_audio_command("resume");
    h.periods({&mic, &sys}, 50);
    h.session->handle_audio_command("stop");
    auto all = h.finish();

    ASSERT_EQ(all.front()["type"], "ready");
    for (const char* track : {"mic", "system"}) {
        auto chunks = of_type(all, "audio", track);
        double expected = 0.0;
        for (const json& c : chunks) {
            EXPECT_EQ(c["start_ms"].get<double>(), expected) << track;  // contiguous, no overlap
            EXPECT_EQ(c["sample_rate"], 16000);
            expected += double(pcm_bytes(c)) / 2 * 0.0625;
        }
        EXPECT_EQ(expected, 2000.0) << track;
        // The chunk the pause closed early ends at 1000 ms; the next one starts there, not at 11000.
        bool sawResume = false;
        for (const json& c : chunks)
            if (c["start_ms"].get<double>() == 1000.0) sawResume = true;
        EXPECT_TRUE(sawResume) << track;
    }
    // Full chunks are 5120 bytes; the pause's flush comes before the pause's acknowledgement.
    auto mic0 = of_type(all, "audio", "mic");
    EXPECT_EQ(pcm_bytes(mic0[0]), 5120u);
    size_t pauseAck = 0, lastPreResume = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]["type"] == "ack" && all[i]["command"] == "pause") pauseAck = i;
        if (all[i]["type"] == "audio" && all[i]["start_ms"].get<double>() < 1000.0) lastPreResume = i;
    }
    EXPECT_LT(lastPreResume, pauseAck);
}

TEST(AudioCaptureSession, SilentGapClosesThePendingChunkAndRestartsAtTheClock) {
    Harness h;
    auto& sys = h.add("system");
    h.session->handle_audio_command("start");
    h.periods({&sys}, 10);        // 200 ms: one full chunk and 640 samples pending
    h.now += 500 * kMs;           // the loopback delivers nothing for half a second
    h.period(sys);
    h.session->handle_audio_command("stop");
    auto chunks = of_type(h.finish(), "audio", "system");
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0]["start_ms"].get<double>(), 0.0);
    EXPECT_EQ(chunks[1]["start_ms"].get<double>(), 160.0);
    EXPECT_EQ(pcm_bytes(chunks[1]), 1280u);           // sent early, short
    EXPECT_EQ(chunks[2]["start_ms"].get<double>(), 700.0);  // 720 ms on the clock minus this period
}

// A busy machine holds a device back and then hands over its periods at once: the track jumps to
// the clock and runs ahead of it; a pause must not let the timeline fall behind that track, and a
// device that is late after "resume" starts at the clock while the prompt one starts at the fold.
TEST(AudioCaptureSession, HeldBackDevicesJumpToTheClockAndThePauseKeepsAheadOfThem) {
    Harness h;
    auto& mic = h.add("mic");
    auto& sys = h.add("system");
    std::vector<int16_t> samples(320, 1000);
    h.session->handle_audio_command("start");
    h.periods({&mic, &sys}, 10);  // 200 ms on both
    h.periods({&mic}, 10);        // system held back for 200 ms...
    for (int i = 0; i < 10; ++i)  // ...then its ten periods all at once
        h.session->on_capture_data(sys, samples.data(), 320);
    h.session->handle_audio_command("pause");  // clock at 400 ms, system track ends at 580 ms
    h.now += 10000 * kMs;
    h.session->handle_audio_command("resume");
    h.period(mic);
    h.now += 120 * kMs;  // the system device's first period arrives 160 ms after the resume
    h.period(sys);
    h.session->handle_audio_command("stop");
    auto all = h.finish();

    struct Chunk {
        double start;
        size_t bytes;
    };
    auto chunks = [&](const std::string& track) {
        std::vector<Chunk> out;
        for (const json& c : of_type(all, "audio", track)) out.push_back({c["start_ms"].get<double>(), pcm_bytes(c)});
        return out;
    };
    auto expect = [](const std::vector<Chunk>& got, const std::vector<Chunk>& want, const char* track) {
        ASSERT_EQ(got.size(), want.size()) << track;
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].start, want[i].start) << track << " chunk " << i;
            EXPECT_EQ(got[i].bytes, want[i].bytes) << track << " chunk " << i;
        }
    };
    // mic: on the clock; after the resume it continues from the furthest track's end (580 ms).
    expect(chunks("mic"), {{0, 5120}, {160, 5120}, {320, 2560}, {580, 640}}, "mic");
    // system: closed early at 200 ms, moved to the clock (400 ms minus the period), the held-back
    // periods after it; after the resume, held back past the gap: at the clock again, 580 + 140 ms.
    expect(chunks("system"), {{0, 5120}, {160, 1280}, {380, 5120}, {540, 1280}, {720, 640}}, "system");
}

TEST(AudioCaptureSession, SecondStartIsAcknowledgedWithoutRestartingTheTimeline) {
    Harness h;
    auto& mic = h.add("mic");
    h.session->handle_audio_command("start");
    h.periods({&mic}, 5);
    h.session->handle_audio_command("start");
    h.periods({&mic}, 5);
    h.session->handle_audio_command("stop");
    auto all = h.finish();
    EXPECT_EQ(of_type(all, "ack").size(), 3u);
    auto chunks = of_type(all, "audio", "mic");
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0]["start_ms"].get<double>(), 0.0);
    EXPECT_EQ(chunks[1]["start_ms"].get<double>(), 160.0);
}

TEST(AudioCaptureSession, PauseWhileIdleStopsDevicesButLeavesTheTimelineAlone) {
    Harness h;
    auto& mic = h.add("mic");
    EXPECT_EQ(h.starts, 1);
    h.now += 5000 * kMs;
    h.session->handle_audio_command("pause");
    EXPECT_EQ(h.stops, 1);
    h.session->handle_audio_command("start");
    EXPECT_EQ(h.starts, 2);
    h.periods({&mic}, 8);
    h.session->handle_audio_command("stop");
    auto chunks = of_type(h.finish(), "audio", "mic");
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0]["start_ms"].get<double>(), 0.0);
}

TEST(AudioCaptureSession, LevelsFlowOnlyInPreviewOrRecordingAtMostEvery160ms) {
    struct Case {
        bool preview;
        bool start;
        size_t levels;
        size_t audio;
    } cases[] = {
        {false, false, 0, 0},  // idle: data dropped
        {true, false, 7, 0},   // preview: levels only (1 s of periods: 0, 160, ..., 960 ms)
        {true, true, 7, 0},    // preview accepts start but never sends audio
        {false, true, 7, 6},   // recording: levels and chunks (6 full + the stop's flush)
    };
    for (const Case& c : cases) {
        Harness h(c.preview);
        auto& mic = h.add("mic");
        if (c.start) h.session->handle_audio_command("start");
        h.periods({&mic}, 50);
        auto all = h.finish();
        auto levels = of_type(all, "level", "mic");
        EXPECT_EQ(levels.size(), c.levels) << c.preview << c.start;
        EXPECT_EQ(of_type(all, "audio").size(), c.audio + (c.audio ? 1 : 0)) << c.preview << c.start;
        for (const json& l : levels) EXPECT_NEAR(l["level"].get<double>(), 1000.0 / 32768.0, 1e-12);
    }
}

TEST(AudioCaptureSession, BackpressureIsReportedOnceAndStopsAllProduction) {
    Harness h;
    auto& mic = h.add("mic");
    auto& sys = h.add("system");
    h.block(true);  // the reader stops reading
    h.session->handle_audio_command("start");
    h.periods({&mic, &sys}, 3000);
    h.block(false);
    h.session->handle_audio_command("stop");
    auto all = h.finish();
    size_t errorAt = all.size();
    size_t errors = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i]["type"] == "error") {
            ++errors;
            errorAt = i;
            EXPECT_EQ(all[i]["message"], "error.audio_backpressure");
        }
    ASSERT_EQ(errors, 1u);
    EXPECT_GE(errorAt, 512u);
    ASSERT_EQ(all.size(), errorAt + 2);  // then only the stop's acknowledgement
    EXPECT_EQ(all.back(), json({{"command", "stop"}, {"type", "ack"}}));
}

TEST(AudioCaptureSession, DisconnectFailsTheSessionOnceThenOnlyStopIsAccepted) {
    for (const std::string next : {"pause", "resume", "stop"}) {
        Harness h;
        auto& mic = h.add("mic");
        auto& sys = h.add("system");
        h.session->handle_audio_command("start");
        h.periods({&mic, &sys}, 3);
        h.session->on_device_notification(mic);
        h.session->on_device_notification(sys);  // already failed: nothing more
        h.periods({&mic, &sys}, 20);             // no more levels or audio
        if (next == "stop") {
            EXPECT_TRUE(h.session->handle_audio_command(next));
        } else {
            try {
                h.session->handle_audio_command(next);
                ADD_FAILURE() << next << " was accepted";
            } catch (const AudioError& e) {
                EXPECT_STREQ(e.what(), "Audio capture has failed");
            }
        }
        auto all = h.finish();
        auto errors = of_type(all, "error");
        ASSERT_EQ(errors.size(), 1u) << next;
        EXPECT_EQ(errors[0]["message"], "Audio input disconnected: mic");
        // The pending audio of both tracks was sent before the error; nothing after it but the ack.
        size_t at = 0;
        while (all[at]["type"] != "error") ++at;
        EXPECT_EQ(of_type({all.begin(), all.begin() + at}, "audio").size(), 2u);
        EXPECT_EQ(all.size() - at - 1, next == "stop" ? 1u : 0u) << next;
    }
}

TEST(AudioCaptureSession, CommandsAreExactWordsAndPausedDevicesAreNotDisconnects) {
    for (const std::string bad : {"START", "", "stop ", "Stop"}) {
        Harness h;
        h.add("mic");
        EXPECT_THROW(h.session->handle_audio_command(bad), AudioError) << '"' << bad << '"';
    }
    Harness h;
    auto& mic = h.add("mic");
    h.session->handle_audio_command("pause");
    h.session->on_device_notification(mic);  // the stop we asked for
    h.session->handle_audio_command("resume");
    EXPECT_TRUE(of_type(h.finish(), "error").empty());
}

TEST(AudioCaptureSession, DeviceThatCannotStartFailsWithItsCode) {
    Harness h;
    try {
        h.add("mic", -3);
        FAIL();
    } catch (const AudioError& e) {
        EXPECT_STREQ(e.what(), "Audio device error: -3");
    }
    EXPECT_TRUE(h.session->sources().empty());
}
