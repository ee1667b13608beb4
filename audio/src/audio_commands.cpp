/*
 * Answers one command per run: the permission queries, the capture device list, the meeting scan,
 * or a streaming capture session. run_audio_agent turns every std::exception thrown below it into
 * a single error line and exit code 1, so a run ends with either its JSON answer or that one error
 * line. The meeting-audio, permissions and request-* commands are answered before any audio
 * context is opened. The devices and capture commands share one context and one device list.
 * Capture builds a CaptureSession, adds the mic and/or system sources, then reads commands from
 * standard input until "stop" or end of input, and closes the session on both the normal and the
 * throwing path.
 */
#include "audio_commands.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>

#include "audio_context.h"
#include "audio_error.h"
#include "capture_devices.h"
#include "capture_session.h"
#include "json_output.h"
#include "meeting_scan.h"
#include "microphone_consent.h"
#include "sound_server.h"

namespace murlex::audio {

namespace {

// Matches whole arguments only, at any position, so "--mic=1" does not count as "--mic".
bool has_option(const std::vector<std::string>& args, const std::string& option) {
    return std::find(args.begin(), args.end(), option) != args.end();
}

// The system default microphone: the server's default source, unless that is only the monitor of
// an output (the server falls back to one when it has no real input).
std::string default_microphone(const SoundServerFacts& facts) {
    // Uses the same "Audio device error: <code>" text that check_audio_result produces, with the
    // no-device code.
    if (facts.defaultSource.empty() || facts.defaultSourceIsMonitor)
        throw AudioError("Audio device error: " + std::to_string(int(MA_NO_DEVICE)));
    return facts.defaultSource;
}

// Opens a short-lived capture device on the default microphone in the format capture uses, then
// starts and stops it. Returns true only when init, start and stop all succeed. Any exception,
// such as no context, no server answer or no real default source, yields false instead of an error
// line.
bool probe_default_microphone() {
    try {
        auto context = open_audio_context();
        std::string name = default_microphone(query_sound_server());
        ma_device_id id{};
        // snprintf cuts a name that is too long to the buffer and always terminates it.
        std::snprintf(id.pulse, sizeof(id.pulse), "%s", name.c_str());
        ma_device_config config = ma_device_config_init(ma_device_type_capture);
        config.capture.pDeviceID = &id;
        config.capture.format = ma_format_s16;
        config.capture.channels = 1;
        config.sampleRate = kSampleRate;
        ma_device device;
        check_audio_result(ma_device_init(context->get(), &config, &device));
        ma_result started = ma_device_start(&device);
        // Stops only a device that started. Uninit comes before the checks because
        // check_audio_result throws, and the device must be released even when start or stop
        // failed.
        ma_result stopped = started == MA_SUCCESS ? ma_device_stop(&device) : MA_SUCCESS;
        ma_device_uninit(&device);
        check_audio_result(started);
        check_audio_result(stopped);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Requests are an object of strings and an array of strings: two levels. Anything near this deep is
// not a request, and refusing it while parsing keeps the JSON library's recursive copy and writer
// off arbitrarily deep values.
constexpr int kMaxRequestNesting = 1000;

struct RequestNestedTooDeeply : std::runtime_error {
    RequestNestedTooDeeply() : std::runtime_error("Meeting scan request nested too deeply") {}
};

// Reads all of standard input, parses it with the depth limit, fills `excluded` from "excluded"
// and returns "apps". at() throws when either key is missing, and get throws unless "excluded" is
// an array of strings. Each of these becomes the run's error line.
nlohmann::json read_meeting_request(std::vector<std::string>& excluded) {
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const nlohmann::json::parser_callback_t limit_depth =
        [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
            // Throwing from the callback aborts the parse before a container at depth 1000 or
            // deeper is built.
            if ((event == nlohmann::json::parse_event_t::object_start ||
                 event == nlohmann::json::parse_event_t::array_start) &&
                depth >= kMaxRequestNesting)
                throw RequestNestedTooDeeply();
            return true;
        };
    nlohmann::json request = nlohmann::json::parse(text, limit_depth);
    // Moves "apps" out instead of copying it, because `request` is not used afterwards.
    nlohmann::json apps = std::move(request.at("apps"));
    excluded = request.at("excluded").get<std::vector<std::string>>();
    return apps;
}

// Opens the requested tracks, queues "ready", then runs the command loop on standard input.
// Returns 0 after "stop" or end of input; errors propagate to run_audio_agent after the session is
// closed.
int run_capture(AudioContext& context, const std::vector<std::string>& args,
                const std::vector<CaptureDeviceEntry>& devices) {
    const bool mic = has_option(args, "--mic");
    const bool system = has_option(args, "--system");

    std::optional<std::string> chosen;
    bool micFellBack = false;
    // A --device value is used only when it equals the id text of a listed device. An unknown id
    // is not an error: micFellBack becomes true and "mic" falls back to the default microphone.
    auto device = std::find(args.begin(), args.end(), "--device");
    if (device != args.end()) {
        if (std::next(device) == args.end()) throw AudioError("Missing audio device ID");
        const std::string& wanted = *std::next(device);
        for (const CaptureDeviceEntry& entry : devices) {
            if (device_id_text(entry.id) == wanted) {
                chosen = wanted;
                break;
            }
        }
        micFellBack = !chosen;
    }

    // --preview sets the session's preview flag.
    CaptureSession session(has_option(args, "--preview"));
    std::unique_ptr<SourceWatcher> watcher;
    try {
        // The writer thread starts before any source, so messages from device callbacks always
        // have a consumer.
        session.start_writer();
        SoundServerFacts facts;
        // The sound server is queried only when a track needs its default source or sink monitor.
        if (mic || system) facts = query_sound_server();
        std::vector<std::string> sourceNames;
        std::vector<CaptureSource*> watched;
        if (mic) {
            // Consent is checked before the microphone device is opened.
            if (!is_microphone_allowed()) throw AudioError("Microphone access denied");
            std::string name = chosen ? *chosen : default_microphone(facts);
            // The lambda captures `name` by reference. This holds because add_capture_source calls
            // it before returning.
            watched.push_back(&session.add_capture_source(
                "mic", [&](CaptureSource& source) { return open_capture_device(context, name, source); }));
            sourceNames.push_back(name);
        }
        if (system) {
            if (facts.defaultSinkMonitor.empty())
                throw AudioError("Audio device error: " + std::to_string(int(MA_NO_DEVICE)));
            std::string name = facts.defaultSinkMonitor;
            watched.push_back(&session.add_capture_source(
                "system", [&](CaptureSource& source) { return open_capture_device(context, name, source); }));
            sourceNames.push_back(name);
        }
        // sourceNames and watched are filled in the same order, so index i from the watcher refers
        // to the same source. A vanished source is then reported like a device interruption.
        watcher = std::make_unique<SourceWatcher>(sourceNames, [&session, watched](size_t i) {
            session.on_device_notification(*watched[i]);
        });
        // "ready" is queued only after every requested source has opened and started.
        session.queue_ready(micFellBack);

        std::string line;
        while (std::getline(std::cin, line)) {
            // Strips a trailing carriage return so CRLF input gives the same commands.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // An unknown command throws and ends the run. The loop also ends at end of input
            // without a "stop".
            if (session.handle_audio_command(line)) break;
        }
    } catch (...) {
        // The watcher goes first because its callback dereferences sources that
        // close_capture_session destroys.
        watcher.reset();
        session.close_capture_session();
        throw;
    }
    watcher.reset();
    session.close_capture_session();
    return 0;
}

// Dispatches on args[0]. Unknown commands fall through to the final throw, just like capture
// without a track flag.
int run_command(const std::vector<std::string>& args) {
    if (args.empty()) throw AudioError("Missing audio command");
    const std::string& command = args[0];

    if (command == "meeting-audio") {
        std::vector<std::string> excluded;
        nlohmann::json apps = nlohmann::json::object();
        // Only the exact form "meeting-audio --stdin" reads a JSON request. Otherwise the
        // remaining arguments are the excluded names, and apps stays an empty object.
        if (args.size() == 2 && args[1] == "--stdin")
            apps = read_meeting_request(excluded);
        else
            excluded.assign(args.begin() + 1, args.end());
        // Exit code 1 when writing the answer to standard output failed.
        return print_json_line(run_meeting_audio_scan(excluded, apps)) ? 0 : 1;
    }
    if (command == "permissions") {
        // "screen" and "systemAudioSupported" are fixed answers. Only the microphone is actually
        // checked.
        nlohmann::json answer = {{"microphone", is_microphone_allowed() ? "granted" : "denied"},
                                 {"screen", "granted"},
                                 {"systemAudioSupported", true}};
        return print_json_line(answer) ? 0 : 1;
    }
    if (command == "request-screen") return print_json_line(true) ? 0 : 1;
    if (command == "request-microphone") {
        // The device probe runs only when consent is already given.
        bool granted = is_microphone_allowed() && probe_default_microphone();
        return print_json_line(granted) ? 0 : 1;
    }

    // Opening the context here makes a missing sound server end the devices and capture commands
    // with an error line.
    auto context = open_audio_context();
    std::vector<CaptureDeviceEntry> devices = list_capture_devices(*context);
    if (command == "devices") {
        nlohmann::json list = nlohmann::json::array();
        for (const CaptureDeviceEntry& entry : devices)
            list.push_back({{"deviceId", device_id_text(entry.id)}, {"label", entry.label}});
        return print_json_line(list) ? 0 : 1;
    }
    // Capture needs at least one of --mic and --system; otherwise it gets the same "Select an
    // audio input" error as an unknown command.
    if (command == "capture" && (has_option(args, "--mic") || has_option(args, "--system")))
        return run_capture(*context, args, devices);
    throw AudioError("Select an audio input");
}

}  // namespace

// The only entry point. Any std::exception becomes one error line and exit code 1.
int run_audio_agent(const std::vector<std::string>& args) {
    try {
        return run_command(args);
    } catch (const std::exception& e) {
        print_error_line(e.what());
        return 1;
    }
}

}  // namespace murlex::audio
