/*
 * Decides which meeting application, if any, owns each playing sound-server session, and whether
 * one of them is audible right now. run_meeting_audio_scan lists sinks and playing sessions and
 * passes each session to classify_meeting_process, which applies the executable table, then the
 * browser window rule (find_meet_window), then the caller's map. Each non-excluded match gets a
 * peak meter on its sink's monitor. on_peak_data collects into a Candidate, which the scan reads
 * and resets between passes.
 */
#include "meeting_scan.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "meeting_rules.h"
#include "sound_server.h"
#include "x11_windows.h"

namespace murlex::audio {

// Returns empty for a non-positive pid, an unreadable link (another user, a vanished process) or a
// target that fills the whole PATH_MAX buffer. readlink writes no terminator, so a full buffer may
// be truncated.
std::string process_image_path(pid_t pid) {
    if (pid <= 0) return {};
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::string buffer(PATH_MAX, '\0');
    ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || size_t(n) >= buffer.size()) return {};
    buffer.resize(size_t(n));
    // A program whose file was replaced since it started still is that program.
    const std::string deleted = " (deleted)";
    // Strips only when something comes before the suffix: "/usr/bin/app (deleted)" becomes
    // "/usr/bin/app".
    if (buffer.size() > deleted.size() && buffer.compare(buffer.size() - deleted.size(), deleted.size(), deleted) == 0)
        buffer.resize(buffer.size() - deleted.size());
    return buffer;
}

namespace {

// The browser rule: a visible, not minimised window with a meeting title that belongs to a
// process of the same browser executable.
bool find_meet_window(const std::string& browserName) {
    for (const TopLevelWindow& window : list_top_level_windows()) {
        if (!window.visible || window.minimised || window.title.empty() || window.pid <= 0) continue;
        if (!matches_meet_title(window.title)) continue;
        // Compares lower-case file names only, so a meeting window owned by any process of the
        // same browser counts. A window whose path cannot be read gives an empty name and never
        // matches.
        if (exe_name_lower(process_image_path(window.pid)) == browserName) return true;
    }
    return false;
}

}  // namespace

// The rules run in a fixed order. A browser with no meeting window ends with nothing and never
// reaches the caller's map.
std::optional<std::string> classify_meeting_process(pid_t pid, const std::string& binaryName,
                                                    const nlohmann::json& apps) {
    std::string imagePath = process_image_path(pid);
    std::string fileName = exe_name_lower(imagePath);
    // An empty reported name is taken to agree with the path. Otherwise any mismatch, including an
    // unreadable path with an empty file name, switches to the reported name.
    if (!binaryName.empty() && exe_name_lower(binaryName) != fileName) {
        // The id does not lead to the program the server names (a sandbox's own pid numbers, or
        // a process we may not look at): go by the reported name alone.
        imagePath.clear();
        fileName = exe_name_lower(binaryName);
    }
    if (fileName.empty()) return std::nullopt;
    // With imagePath cleared, the sibling-file rule and the caller's map both see an empty path.
    if (auto name = meeting_app_for_exe(fileName, imagePath)) return name;
    if (is_browser_exe(fileName)) {
        if (find_meet_window(fileName)) return std::string("Google Meet");
        return std::nullopt;
    }
    return app_from_caller_map(apps, imagePath);
}

namespace {

// Peak meters record from the monitor source, which is empty when the server gives none.
struct SinkEntry {
    uint32_t index;
    std::string monitor;
};

struct SessionEntry {
    uint32_t index;
    uint32_t sink;
    pid_t pid;
    std::string binary;
};

// Allocated on the heap by the scan so its address stays fixed for the stream's read callback. A
// candidate whose meter could not be opened keeps a null stream and never gets a reading.
struct Candidate {
    std::string name;
    pa_stream* stream = nullptr;
    bool hasReading = false;
    float peak = 0.0f;
};

// Drains every available fragment. Each float is one peak value, and the largest absolute value
// since the last reset is kept. A null data pointer with a nonzero size is a hole, which is
// dropped without a reading.
void on_peak_data(pa_stream* stream, size_t, void* user) {
    auto* candidate = static_cast<Candidate*>(user);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &bytes) < 0) return;
        if (bytes == 0) return;
        if (data) {
            const auto* values = static_cast<const float*>(data);
            for (size_t i = 0; i < bytes / sizeof(float); ++i) {
                candidate->peak = std::max(candidate->peak, values[i] < 0 ? -values[i] : values[i]);
                candidate->hasReading = true;
            }
        }
        pa_stream_drop(stream);
    }
}

// A peak-detecting record stream on one session alone: the server reduces the session's sound to
// a few peak values a second.
pa_stream* open_peak_meter(pa_context* context, const SessionEntry& session, const std::string& monitor,
                           Candidate& candidate) {
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    // With peak detection, 50 mono samples a second means the server sends one peak per 20 ms, not
    // the sound itself.
    spec.rate = 50;
    spec.channels = 1;
    pa_stream* stream = pa_stream_new(context, "meeting peak", &spec, nullptr);
    if (!stream) return nullptr;
    // Restricts recording to this session alone, so other programs on the same sink do not count.
    if (pa_stream_set_monitor_stream(stream, session.index) < 0) {
        pa_stream_unref(stream);
        return nullptr;
    }
    // Set before connecting so that no data arrives without a handler. `candidate` must outlive
    // the stream.
    pa_stream_set_read_callback(stream, on_peak_data, &candidate);
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = sizeof(float);
    auto flags = pa_stream_flags_t(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE |
                                   PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND);
    if (pa_stream_connect_record(stream, monitor.c_str(), &attr, flags) < 0) {
        pa_stream_unref(stream);
        return nullptr;
    }
    return stream;
}

}  // namespace

// If the sink listing fails, returns an empty "active" list. A failed session listing just leaves
// no sessions. Names enter "active" once per matching session, in sink order and then session
// order, so two sessions of one application list it twice. Excluded names are listed but never
// metered.
nlohmann::json run_meeting_audio_scan(const std::vector<std::string>& excluded, const nlohmann::json& apps) {
    nlohmann::json answer = {{"active", nlohmann::json::array()}};
    PulseConnection pulse;
    if (!pulse.connected()) return answer;

    std::vector<SinkEntry> sinks;
    if (!pulse.wait(pa_context_get_sink_info_list(
            pulse.context(),
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                if (eol || !info) return;
                static_cast<std::vector<SinkEntry>*>(user)->push_back(
                    {info->index, info->monitor_source_name ? info->monitor_source_name : ""});
            },
            &sinks)))
        return answer;

    std::vector<SessionEntry> sessions;
    pulse.wait(pa_context_get_sink_input_info_list(
        pulse.context(),
        [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
            if (eol || !info || info->corked) return;  // only sessions that are playing
            const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            const char* binary = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
            // A missing or unparsable pid gives 0, and the session is skipped.
            long value = pid ? std::strtol(pid, nullptr, 10) : 0;
            if (value <= 0) return;
            static_cast<std::vector<SessionEntry>*>(user)->push_back(
                {info->index, info->sink, pid_t(value), binary ? binary : ""});
        },
        &sessions));

    // unique_ptr keeps each Candidate at one address while the vector grows, because its stream's
    // callback holds a raw pointer to it.
    std::vector<std::unique_ptr<Candidate>> candidates;
    for (const SinkEntry& sink : sinks) {
        for (const SessionEntry& session : sessions) {
            if (session.sink != sink.index) continue;
            std::optional<std::string> name = classify_meeting_process(session.pid, session.binary, apps);
            if (!name) continue;
            answer["active"].push_back(*name);
            if (std::find(excluded.begin(), excluded.end(), *name) != excluded.end()) continue;
            auto candidate = std::make_unique<Candidate>();
            candidate->name = *name;
            if (!sink.monitor.empty())
                candidate->stream = open_peak_meter(pulse.context(), session, sink.monitor, *candidate);
            candidates.push_back(std::move(candidate));
        }
    }

    if (!candidates.empty()) {
        // Let the meters connect (bounded), then read them up to six times, 80 ms apart.
        for (int waited = 0; waited < 300; waited += 10) {
            // A stream counts as settled once it has left the creating state. The loop runs at
            // most 30 pumps of 10 ms.
            bool settled = std::all_of(candidates.begin(), candidates.end(), [](const auto& c) {
                return !c->stream || pa_stream_get_state(c->stream) != PA_STREAM_CREATING;
            });
            if (settled) break;
            pulse.pump(10);
        }
        bool found = false;
        for (int pass = 0; pass < 6 && !found; ++pass) {
            // The first pass reads what arrived while settling. Each later pass waits 80 ms first,
            // so reading takes at most about 400 ms.
            if (pass > 0) pulse.pump(80);
            for (auto& candidate : candidates) {
                if (!candidate->hasReading) continue;  // no reading yet: skipped, as a failed read
                float peak = candidate->peak;
                candidate->peak = 0.0f;
                candidate->hasReading = false;
                // The first candidate in listing order above the threshold wins and ends both
                // loops. Every read resets the peak, so each pass judges only fresh values.
                if (peak > 0.00001f) {
                    answer["audible"] = candidate->name;
                    found = true;
                    break;
                }
            }
        }
    }
    for (auto& candidate : candidates) {
        if (!candidate->stream) continue;
        // Cleared before disconnecting so that no later dispatch writes into a Candidate about to
        // be destroyed.
        pa_stream_set_read_callback(candidate->stream, nullptr, nullptr);
        pa_stream_disconnect(candidate->stream);
        pa_stream_unref(candidate->stream);
    }
    return answer;
}

}  // namespace murlex::audio
