/*
 * Talks to the sound server in two ways. PulseConnection runs a private loop on the calling
 * thread: the constructor blocks until the context is ready, wait drives one operation to its end
 * and pump runs the loop for a set time. query_sound_server chains such lookups, whose callbacks
 * fill a SoundServerFacts. SourceWatcher runs a threaded loop instead and calls onLost at most
 * once per source, either when the server removes that source or when the connection fails.
 */
#include "sound_server.h"

#include <chrono>

namespace murlex::audio {

PulseConnection::PulseConnection() {
    mainloop_ = pa_mainloop_new();
    if (!mainloop_) return;
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), "murlex-audio");
    if (!context_) return;
    // NOAUTOSPAWN means no server is started if none is running. On any failure connected_ stays
    // false, and the destructor still frees whatever was created.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
    for (;;) {
        pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) {
            connected_ = true;
            return;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) return;
        // Blocks until an event arrives and keeps going until the context is ready or has failed
        // or terminated.
        if (pa_mainloop_iterate(mainloop_, 1, nullptr) < 0) return;
    }
}

PulseConnection::~PulseConnection() {
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (mainloop_) pa_mainloop_free(mainloop_);
}

// Returns false for a null operation, a broken context, a loop error or an operation that ended
// without completing. Every non-null operation is released.
bool PulseConnection::wait(pa_operation* op) {
    if (!op) return false;
    bool ok = true;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
            pa_mainloop_iterate(mainloop_, 1, nullptr) < 0) {
            ok = false;
            break;
        }
    }
    if (pa_operation_get_state(op) != PA_OPERATION_DONE) ok = false;
    pa_operation_unref(op);
    return ok;
}

void PulseConnection::pump(int milliseconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return;
        // The timeout is in microseconds and is recomputed on each turn. pump(80) first waits up
        // to 80000 µs, and later turns wait only for what is left. Any loop error ends the pump
        // early.
        if (pa_mainloop_prepare(mainloop_, int(left)) < 0) return;
        if (pa_mainloop_poll(mainloop_) < 0) return;
        if (pa_mainloop_dispatch(mainloop_) < 0) return;
    }
}

SoundServerFacts query_sound_server() {
    SoundServerFacts facts;
    PulseConnection pulse;
    if (!pulse.connected()) return facts;
    // Reachable means connected, even if the lookups below fail. Their results are ignored, so a
    // failed lookup leaves the defaults in place.
    facts.reachable = true;

    struct Names {
        std::string source, sink;
    } names;
    // Must come first, because the source callback compares each source against the default name
    // this fills.
    pulse.wait(pa_context_get_server_info(
        pulse.context(),
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* n = static_cast<Names*>(user);
            if (!info) return;
            if (info->default_source_name) n->source = info->default_source_name;
            if (info->default_sink_name) n->sink = info->default_sink_name;
        },
        &names));

    struct Sources {
        SoundServerFacts* facts;
        const std::string* defaultSource;
    } sources{&facts, &names.source};
    pulse.wait(pa_context_get_source_info_list(
        pulse.context(),
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
            auto* s = static_cast<Sources*>(user);
            if (eol || !info || !info->name) return;
            // A source is a sink's monitor exactly when monitor_of_sink names a sink.
            bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            if (monitor) s->facts->monitorSources.insert(info->name);
            if (*s->defaultSource == info->name) {
                s->facts->defaultSource = info->name;
                s->facts->defaultSourceIsMonitor = monitor;
            }
        },
        &sources));

    if (!names.sink.empty()) {
        pulse.wait(pa_context_get_sink_info_by_name(
            pulse.context(), names.sink.c_str(),
            [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                if (eol || !info || !info->monitor_source_name) return;
                static_cast<SoundServerFacts*>(user)->defaultSinkMonitor = info->monitor_source_name;
            },
            &facts));
    }
    return facts;
}

std::set<std::string> sound_server_monitor_sources() { return query_sound_server().monitorSources; }

// ---------------------------------------------------------------------------------------------
SourceWatcher::SourceWatcher(std::vector<std::string> sourceNames, std::function<void(size_t)> onLost)
    : names_(std::move(sourceNames)),
      indices_(names_.size(), PA_INVALID_INDEX),
      lost_(names_.size(), false),
      onLost_(std::move(onLost)) {
    // Filled completely before any callback can run and never resized afterwards, because the
    // lookups hand out pointers to its elements.
    for (size_t i = 0; i < names_.size(); ++i) lookups_.push_back({this, i});
    loop_ = pa_threaded_mainloop_new();
    if (loop_) context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "murlex-audio watcher");
    // On allocation failure every source is reported lost at once, on the constructing thread.
    if (!loop_ || !context_) {
        lose_all();
        return;
    }
    pa_context_set_state_callback(context_, &SourceWatcher::on_state, this);
    pa_context_set_subscribe_callback(context_, &SourceWatcher::on_event, this);
    // The lock is held across connect and start so that the state callback, which runs on the loop
    // thread, cannot run before setup ends.
    pa_threaded_mainloop_lock(loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop_) < 0) {
        pa_threaded_mainloop_unlock(loop_);
        lose_all();
        return;
    }
    pa_threaded_mainloop_unlock(loop_);
}

// Stopping first joins the loop thread, so no callback runs while the context is torn down.
SourceWatcher::~SourceWatcher() {
    if (loop_) pa_threaded_mainloop_stop(loop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
}

// Each slot is reported only once: every path that calls onLost_ checks and sets lost_ first.
void SourceWatcher::lose_all() {
    for (size_t i = 0; i < names_.size(); ++i) {
        if (lost_[i]) continue;
        lost_[i] = true;
        onLost_(i);
    }
}

void SourceWatcher::on_state(pa_context* c, void* user) {
    auto* self = static_cast<SourceWatcher*>(user);
    pa_context_state_t state = pa_context_get_state(c);
    // subscribed_ makes the setup run only once, even if ready is reported again.
    if (state == PA_CONTEXT_READY && !self->subscribed_) {
        self->subscribed_ = true;
        // Subscribe first, then look the sources up: a removal between the two is seen either
        // as an event or as a missing source.
        if (pa_operation* op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SOURCE, nullptr, nullptr))
            pa_operation_unref(op);
        for (Lookup& lookup : self->lookups_) {
            pa_operation* op = pa_context_get_source_info_by_name(
                c, self->names_[lookup.slot].c_str(), &SourceWatcher::on_source, &lookup);
            if (op) pa_operation_unref(op);
        }
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
        // The server went away (or never answered): every capture from it is gone.
        if (state == PA_CONTEXT_FAILED) self->lose_all();
    }
}

void SourceWatcher::on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
    auto* lookup = static_cast<Lookup*>(user);
    SourceWatcher* self = lookup->watcher;
    size_t i = lookup->slot;
    // A negative eol is the lookup's error, which is taken to mean there is no such source.
    if (eol < 0) {
        // No such source any more: it vanished before the watch began.
        if (!self->lost_[i]) {
            self->lost_[i] = true;
            self->onLost_(i);
        }
        return;
    }
    if (eol || !info) return;
    // Removal events carry this index, which ties them to the slot. Until it arrives, no removal
    // matches the slot.
    self->indices_[i] = info->index;
}

void SourceWatcher::on_event(pa_context*, pa_subscription_event_type_t t, uint32_t idx, void* user) {
    auto* self = static_cast<SourceWatcher*>(user);
    // Only source removals count; new or changed sources are ignored.
    if ((t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
    if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_REMOVE) return;
    for (size_t i = 0; i < self->names_.size(); ++i) {
        if (self->indices_[i] == idx && !self->lost_[i]) {
            self->lost_[i] = true;
            self->onLost_(i);
        }
    }
}

}  // namespace murlex::audio
