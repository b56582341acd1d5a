/*
 * Reads and sets a sink's volume and mute flag with calls that block until the server answers or a
 * time limit passes. Each request makes sure of the connection, sends an operation and lets
 * finish() turn the private main loop until it is done. Callbacks run inside that turning, on the
 * calling thread, so their results can lie on the stack. The connection is kept between calls and
 * rebuilt when it is no longer ready. There is no locking, so an object must not be used by two
 * threads at once.
 */
#include "platform/linux/PulseSystemVolume.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cmath>
#include <cstring>

namespace {
// Per wait, not per call: setVolume() on a new connection waits for the connection, the sink and
// the change, close to 6 s at worst.
constexpr auto kTimeout = std::chrono::seconds(2);
}

struct PulseSystemVolume::SinkState {
    pa_cvolume volume;
    bool muted = false;
};

PulseSystemVolume::PulseSystemVolume() = default;

PulseSystemVolume::~PulseSystemVolume() { disconnect(); }

// The context uses the loop's API, so it goes first. Either may be missing after a half-made
// connection.
void PulseSystemVolume::disconnect() {
    if (context_) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (loop_) {
        pa_mainloop_free(loop_);
        loop_ = nullptr;
    }
}

// Needs both loop_ and context_. A lost connection gives up at once, since no answer can come over
// it any more.
bool PulseSystemVolume::runUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (pa_mainloop_iterate(loop_, 0, nullptr) < 0) return false;
        const pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) return false;
        if (!done()) {
            // Wait for the server without spinning: poll with a short time-out.
            pa_mainloop_prepare(loop_, 20000);
            // The limit given to prepare is in microseconds, so this returns after 20 ms at the
            // latest and the deadline is tested again.
            pa_mainloop_poll(loop_);
            pa_mainloop_dispatch(loop_);
        }
    }
    return true;
}

bool PulseSystemVolume::ensureConnected() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    disconnect();
    loop_ = pa_mainloop_new();
    if (!loop_) return false;
    context_ = pa_context_new(pa_mainloop_get_api(loop_), "Wispertail");
    if (!context_ || pa_context_connect(context_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        disconnect();
        return false;
    }
    const bool ready = runUntil([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; });
    if (!ready) disconnect();
    return ready;
}

// Takes over the operation. True means it is no longer running, not that it succeeded, so callers
// also test what the callback stored. On a time-out it must be cancelled, or a later callback
// would write to a result whose stack frame is gone.
bool PulseSystemVolume::finish(pa_operation* operation) {
    if (!operation) return false;
    const bool done = runUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
}

int PulseSystemVolume::lastError() const {
    const int code = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONREFUSED;
    // 0 means success to the callers, so a time-out that left no error code becomes
    // PA_ERR_UNKNOWN.
    return code != 0 ? code : PA_ERR_UNKNOWN;
}

std::optional<QString> PulseSystemVolume::defaultOutputDevice() {
    if (!ensureConnected()) return std::nullopt;
    struct Result {
        bool called = false;
        QString name;
    } result;
    pa_operation* op = pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* r = static_cast<Result*>(data);
            r->called = true;
            if (info && info->default_sink_name) r->name = QString::fromUtf8(info->default_sink_name);
        },
        &result);
    if (!finish(op) || !result.called || result.name.isEmpty()) return std::nullopt;
    return result.name;
}

std::optional<PulseSystemVolume::SinkState> PulseSystemVolume::sinkState(const QString& device) {
    if (!ensureConnected()) return std::nullopt;
    struct Result {
        bool found = false;
        SinkState state;
    } result;
    const QByteArray name = device.toUtf8();
    pa_operation* op = pa_context_get_sink_info_by_name(
        context_, name.constData(),
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* r = static_cast<Result*>(data);
            // The callback comes once for the sink and once more to end the list; the closing call
            // must leave the result alone.
            if (eol != 0 || !info) return;
            r->found = true;
            r->state.volume = info->volume;
            r->state.muted = info->mute != 0;
        },
        &result);
    if (!finish(op) || !result.found) return std::nullopt;
    return result.state;
}

std::optional<float> PulseSystemVolume::volume(const QString& device) {
    const std::optional<SinkState> state = sinkState(device);
    if (!state) return std::nullopt;
    // At zero volume the balance between channels is lost, so the last audible one is kept for
    // setVolume() to restore.
    if (pa_cvolume_max(&state->volume) > PA_VOLUME_MUTED)
        audibleBalance_.insert(device, QByteArray(reinterpret_cast<const char*>(&state->volume), sizeof(pa_cvolume)));
    // The loudest channel is the main volume; PA_VOLUME_NORM is 1.
    return static_cast<float>(pa_cvolume_max(&state->volume)) / static_cast<float>(PA_VOLUME_NORM);
}

int PulseSystemVolume::setVolume(const QString& device, float volume) {
    const std::optional<SinkState> state = sinkState(device);
    if (!state) return lastError();
    // 0.5 becomes 32768 and negative values become 0. The cap comes before the cast, so a huge
    // value cannot overflow it.
    const double scaled = std::round(static_cast<double>(std::max(0.0f, volume)) * PA_VOLUME_NORM);
    const auto target = static_cast<pa_volume_t>(std::min<double>(scaled, PA_VOLUME_MAX));
    pa_cvolume cv = state->volume;
    // Scaling keeps the balance: channels at 65536 and 32768 with a target of 32768 become 32768
    // and 16384. From silence the ratios come from the saved balance if the channel count still
    // matches; otherwise each channel gets the target.
    if (pa_cvolume_max(&cv) > PA_VOLUME_MUTED) {
        audibleBalance_.insert(device, QByteArray(reinterpret_cast<const char*>(&cv), sizeof(pa_cvolume)));
        pa_cvolume_scale(&cv, target);
    } else if (const QByteArray saved = audibleBalance_.value(device); saved.size() == sizeof(pa_cvolume)) {
        std::memcpy(&cv, saved.constData(), sizeof(pa_cvolume));
        if (cv.channels == state->volume.channels) {
            pa_cvolume_scale(&cv, target);
        } else {
            pa_cvolume_set(&cv, state->volume.channels, target);
        }
    } else {
        pa_cvolume_set(&cv, state->volume.channels, target);
    }
    bool ok = false;
    const QByteArray name = device.toUtf8();
    pa_operation* op = pa_context_set_sink_volume_by_name(
        context_, name.constData(), &cv,
        [](pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; }, &ok);
    if (!finish(op) || !ok) return lastError();
    return 0;
}

// The mute flag alone: a sink at volume 0 is not reported as muted for that.
std::optional<bool> PulseSystemVolume::isMuted(const QString& device) {
    const std::optional<SinkState> state = sinkState(device);
    if (!state) return std::nullopt;
    return state->muted;
}

int PulseSystemVolume::setMuted(const QString& device, bool muted) {
    if (!ensureConnected()) return lastError();
    bool ok = false;
    const QByteArray name = device.toUtf8();
    pa_operation* op = pa_context_set_sink_mute_by_name(
        context_, name.constData(), muted ? 1 : 0,
        [](pa_context*, int success, void* data) { *static_cast<bool*>(data) = success != 0; }, &ok);
    if (!finish(op) || !ok) return lastError();
    return 0;
}
