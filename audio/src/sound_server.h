#pragma once
// What the agent needs to know from the sound server beyond the audio library: which sources are
// monitors of sinks, the default microphone and the default output's monitor, and a watcher that
// notices when a source we capture from goes away.
#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace murlex::audio {

// A blocking connection for short conversations with the server on the calling thread.
class PulseConnection {
public:
    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    bool connected() const { return connected_; }
    pa_context* context() { return context_; }
    pa_mainloop* mainloop() { return mainloop_; }
    // Runs the loop until the operation is done (or the connection breaks); releases it.
    bool wait(pa_operation* op);
    // Runs the loop for about this many milliseconds.
    void pump(int milliseconds);

private:
    pa_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    bool connected_ = false;
};

struct SoundServerFacts {
    bool reachable = false;
    std::string defaultSource;
    bool defaultSourceIsMonitor = false;
    std::string defaultSinkMonitor;  // empty without a default sink
    std::set<std::string> monitorSources;
};

SoundServerFacts query_sound_server();
std::set<std::string> sound_server_monitor_sources();

// Watches sources by name from a thread of its own. `onLost(i)` is called (on that thread) when the
// i-th source is removed, or for every source when the server connection is lost. Silence is not
// a loss: only the server's own removal notice or the end of the connection count.
class SourceWatcher {
public:
    SourceWatcher(std::vector<std::string> sourceNames, std::function<void(size_t)> onLost);
    ~SourceWatcher();  // stops the thread; never call with a lock the callback takes
    SourceWatcher(const SourceWatcher&) = delete;
    SourceWatcher& operator=(const SourceWatcher&) = delete;

private:
    static void on_state(pa_context* c, void* self);
    static void on_event(pa_context* c, pa_subscription_event_type_t t, uint32_t idx, void* self);
    static void on_source(pa_context* c, const pa_source_info* info, int eol, void* self);
    void lose_all();

    struct Lookup {
        SourceWatcher* watcher;
        size_t slot;
    };
    std::vector<std::string> names_;
    std::vector<Lookup> lookups_;
    std::vector<uint32_t> indices_;
    std::vector<bool> lost_;
    std::function<void(size_t)> onLost_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    bool subscribed_ = false;
};

}  // namespace murlex::audio
