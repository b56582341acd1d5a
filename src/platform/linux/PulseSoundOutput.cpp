/*
 * Plays decoded 16-bit sound through one shared libpulse connection that runs on its own thread.
 * play() enters a State in the live set, arms its timer and starts connecting; once the context is
 * ready the stream is opened, fed from the write callback and drained. Whichever comes first, the
 * drain, an error or the timer, goes through end(), which closes the stream and queues the handler
 * to the caller's thread. The loop lock guards what the two threads share, and libpulse also holds
 * it while it runs the callbacks here.
 */
#include "platform/linux/PulseSoundOutput.h"

#include "platform/AudioInput.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <set>

struct PulseSoundOutput::Playing::State {
    Core* core = nullptr;
    std::shared_ptr<const DecodedSound> sound;
    std::int64_t startFrame = 0;
    // An index into the interleaved samples, not a frame number: frame 100 of a stereo sound is
    // sample 200.
    std::size_t nextSample = 0;
    float volume = 1.0f;
    // Points into the Playing. The loop thread posts to it only after finding the state in `live`
    // under the lock, and ~Playing removes the state from there before the object goes.
    QObject* receiver = nullptr;
    EndHandler onEnd;
    std::function<void()> onStart;
    // Under the loop lock.
    pa_stream* stream = nullptr;
    pa_operation* drain = nullptr;
    pa_time_event* deadline = nullptr;
    bool ready = false;
    bool started = false;
    bool ended = false;
    // Outlives the stream, so that position() can still report the full length after the drain.
    bool finished = false;
    // The caller's thread only.
    bool stopped = false;
};

using State = PulseSoundOutput::Playing::State;

struct PulseSoundOutput::Core {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    // Holds a reference to each state whose callbacks may still run, since those carry raw
    // pointers.
    std::set<std::shared_ptr<State>> live;
    // Streams given up before the server confirmed them: closed once it does.
    std::set<pa_stream*> reaping;

    Core() {
        loop = pa_threaded_mainloop_new();
        // A loop that cannot start leaves `loop` null, which play(), stop() and position() test
        // before they lock.
        if (loop && pa_threaded_mainloop_start(loop) < 0) {
            pa_threaded_mainloop_free(loop);
            loop = nullptr;
        }
    }
    ~Core() {
        if (!loop) return;
        pa_threaded_mainloop_lock(loop);
        while (!live.empty()) {
            const std::shared_ptr<State> state = *live.begin();
            state->ended = true;
            release(*state);
            live.erase(state);
        }
        // The callback goes first: disconnecting the context ends these streams too, and reap()
        // would then drop a reference already dropped here.
        for (pa_stream* s : reaping) {
            pa_stream_set_state_callback(s, nullptr, nullptr);
            pa_stream_unref(s);
        }
        reaping.clear();
        dropContext();
        pa_threaded_mainloop_unlock(loop);
        // Stopping joins the loop thread, which needs the lock to leave, so the lock is given up
        // first.
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Everything below with the loop locked.

    void dropContext() {
        if (!context) return;
        // Detached before the disconnect, so that contextStateChanged() does not take our own
        // closing for a lost server.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        context = nullptr;
    }

    // Starts connecting when there is no usable connection; never waits for it.
    void connect() {
        // A connection still being made counts as good, so a second play() joins it instead of
        // starting over.
        if (context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return;
        dropContext();
        context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Wispertail");
        if (!context) return;
        pa_context_set_state_callback(context, &Core::contextStateChanged, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) dropContext();
    }

    bool isReady() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }

    static void contextStateChanged(pa_context* c, void* self) {
        auto* core = static_cast<Core*>(self);
        const pa_context_state_t state = pa_context_get_state(c);
        // A copy: ending a stream takes it out of the set.
        const std::set<std::shared_ptr<State>> waiting = core->live;
        if (state == PA_CONTEXT_READY) {
            for (const auto& s : waiting)
                if (!s->stream && !s->ended) core->open(s);
        } else if (!PA_CONTEXT_IS_GOOD(state)) {
            const QString why = QString::fromUtf8(pa_strerror(pa_context_errno(c)));
            for (const auto& s : waiting) core->end(*s, Outcome::unreachable, why);
        }
    }

    // Sets the limit `ms` from now, as an absolute time. The first call creates the timer and
    // later ones move it, so a state never has two; a negative limit counts as 0.
    void arm(State& state, int ms) {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        timeval when;
        pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(std::max(ms, 0)) * PA_USEC_PER_MSEC);
        if (state.deadline) {
            api->time_restart(state.deadline, &when);
        } else {
            state.deadline = api->time_new(api, &when, &Core::deadlinePassed, &state);
        }
    }

    // Reached when the stream was not ready within the start limit or did not drain within its
    // remaining length plus the margin.
    static void deadlinePassed(pa_mainloop_api*, pa_time_event*, const timeval*, void* data) {
        auto* state = static_cast<State*>(data);
        state->core->end(*state, Outcome::unreachable, QStringLiteral("The sound server does not answer"));
    }

    // Needs a ready context and the format check made in play(): there are 1 or 2 channels here
    // and the rate fits. A failure ends the state at once rather than letting the timer run out.
    void open(const std::shared_ptr<State>& state) {
        const DecodedSound& sound = *state->sound;
        pa_sample_spec spec;
        spec.format = PA_SAMPLE_S16NE;
        spec.rate = static_cast<uint32_t>(sound.rate);
        spec.channels = static_cast<uint8_t>(sound.channels);
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_stream* stream = pa_stream_new(context, "Wispertail sound", &spec, &map);
        if (!stream) {
            end(*state, Outcome::failed, QString::fromUtf8(pa_strerror(pa_context_errno(context))));
            return;
        }
        state->stream = stream;
        pa_stream_set_state_callback(stream, &Core::streamStateChanged, state.get());
        pa_stream_set_write_callback(stream, &Core::writable, state.get());
        if (state->onStart) pa_stream_set_started_callback(stream, &Core::playbackStarted, state.get());
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        // Aims at 100 ms of buffered sound: 16 kHz mono gives 1600 frames, or 3200 bytes. The
        // fields set to -1 are left to the server.
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(100 * PA_USEC_PER_MSEC, &spec));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        pa_cvolume volume;
        // Converts a linear factor to the server's cubic scale: 0.5 becomes about 79 % of
        // PA_VOLUME_NORM. Values outside 0..1 are clamped, so a sound is not amplified.
        pa_cvolume_set(&volume, spec.channels, pa_sw_volume_from_linear(std::clamp(state->volume, 0.0f, 1.0f)));
        // The two timing flags keep a local estimate of the playing time, so position() can read
        // it without waiting for the server.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                          PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, nullptr, &attr, flags, &volume, nullptr) < 0)
            end(*state, Outcome::failed, QString::fromUtf8(pa_strerror(pa_context_errno(context))));
    }

    static void streamStateChanged(pa_stream* stream, void* data) {
        auto* state = static_cast<State*>(data);
        Core* core = state->core;
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY: {
            state->ready = true;
            const DecodedSound& sound = *state->sound;
            const double left = static_cast<double>(std::max<std::int64_t>(sound.frames() - state->startFrame, 0)) /
                                sound.rate;
            // Replaces the start limit by the end limit. With 48000 frames at 16 kHz and a start
            // at frame 16000, 2 s are left, so the timer fires after 2000 + 1500 = 3500 ms.
            core->arm(*state, static_cast<int>(left * 1000.0) + kEndMarginMs);
            if (state->nextSample >= sound.samples.size()) core->drainNow(*state);
            return;
        }
        case PA_STREAM_FAILED:
        case PA_STREAM_TERMINATED:
            core->end(*state, Outcome::failed,
                      QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
            return;
        default:
            return;
        }
    }

    // The server plays the stream from now on: the listener hears it.
    static void playbackStarted(pa_stream*, void* data) {
        auto* state = static_cast<State*>(data);
        // libpulse may report a start again after an underrun; the listener is told once.
        if (state->started || state->ended) return;
        state->started = true;
        Core* core = state->core;
        const auto it =
            std::find_if(core->live.begin(), core->live.end(), [state](const auto& s) { return s.get() == state; });
        if (it == core->live.end()) return;
        const std::shared_ptr<State> keep = *it;
        // Posted to the same receiver as the end and before it, so onStart runs first. `stopped`
        // is read on the receiver's thread, where stop() sets it, and so needs no lock.
        QMetaObject::invokeMethod(
            state->receiver,
            [keep] {
                if (keep->stopped || !keep->onStart) return;
                keep->onStart();
            },
            Qt::QueuedConnection);
    }

    // Writes as much as the server asks for, cut to what is left and to whole frames. For stereo a
    // frame is 4 bytes: a request for 4098 becomes 4096, which moves nextSample by 2048.
    static void writable(pa_stream* stream, size_t bytes, void* data) {
        auto* state = static_cast<State*>(data);
        const DecodedSound& sound = *state->sound;
        const std::size_t frameBytes = sizeof(std::int16_t) * static_cast<std::size_t>(sound.channels);
        const std::size_t left = (sound.samples.size() - state->nextSample) * sizeof(std::int16_t);
        std::size_t n = std::min(bytes, left);
        n -= n % frameBytes;
        if (n > 0) {
            // With no free callback libpulse copies the samples, so the buffer need not outlive
            // the call.
            if (pa_stream_write(stream, sound.samples.data() + state->nextSample, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                state->core->end(*state, Outcome::failed,
                                 QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
                return;
            }
            state->nextSample += n / sizeof(std::int16_t);
        }
        if (state->nextSample >= sound.samples.size()) state->core->drainNow(*state);
    }

    // Asks the server to report when the written samples have been played; without it the end
    // would come while buffered sound is still to be heard. The write callback can come again
    // after the last sample, hence the test for a drain under way.
    void drainNow(State& state) {
        if (state.drain || !state.stream) return;
        state.drain = pa_stream_drain(
            state.stream,
            [](pa_stream*, int success, void* data) {
                auto* s = static_cast<State*>(data);
                // Cleared before end(), so that release() does not cancel and unreference the
                // operation a second time.
                if (s->drain) pa_operation_unref(std::exchange(s->drain, nullptr));
                if (success) s->finished = true;
                s->core->end(*s, success ? Outcome::finished : Outcome::failed,
                             success ? QString() : QStringLiteral("the sound did not play to its end"));
            },
            &state);
        if (!state.drain) end(state, Outcome::failed, QStringLiteral("the sound did not play to its end"));
    }

    // Finishes streams that release() gave up while they were being created. One that becomes
    // ready is disconnected, and the state change that follows brings it here again to be removed
    // and unreferenced; one that fails takes that second step directly.
    static void reap(pa_stream* stream, void* data) {
        auto* core = static_cast<Core*>(data);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            pa_stream_disconnect(stream);
        } else if (!PA_STREAM_IS_GOOD(state)) {
            pa_stream_set_state_callback(stream, nullptr, nullptr);
            core->reaping.erase(stream);
            pa_stream_unref(stream);
        }
    }

    // Closes the stream of `state` without waiting for the server, and silences every callback naming it.
    void release(State& state) {
        // The timer is freed before the early return below, because it is armed even when no
        // stream was opened.
        if (state.deadline) {
            pa_threaded_mainloop_get_api(loop)->time_free(state.deadline);
            state.deadline = nullptr;
        }
        if (state.drain) {
            pa_operation_cancel(state.drain);
            pa_operation_unref(std::exchange(state.drain, nullptr));
        }
        pa_stream* stream = std::exchange(state.stream, nullptr);
        if (!stream) return;
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_started_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        const pa_stream_state_t s = pa_stream_get_state(stream);
        if (s == PA_STREAM_READY) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        } else if (s == PA_STREAM_CREATING) {
            // Not confirmed yet (a stopped server): it is closed once the server answers.
            pa_stream_set_state_callback(stream, &Core::reap, this);
            reaping.insert(stream);
        } else {
            pa_stream_unref(stream);
        }
    }

    // The path by which a sound in `live` ends other than through stop() or the destructor. The
    // first outcome wins and later calls return at once. `ended` is set before release(), so
    // nothing the release sets off can end it twice.
    void end(State& state, Outcome outcome, const QString& error) {
        if (state.ended) return;
        state.ended = true;
        release(state);
        const auto it = std::find_if(live.begin(), live.end(), [&state](const auto& s) { return s.get() == &state; });
        if (it == live.end()) return;
        const std::shared_ptr<State> keep = *it;
        live.erase(it);
        QString text = error;
        if (outcome == Outcome::unreachable)
            text = AudioInput::kUnreachableText + (error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error));
        // Queued, so the handler runs without the loop lock and may itself call play() or stop().
        QMetaObject::invokeMethod(
            state.receiver,
            [keep, outcome, text] {
                if (keep->stopped || !keep->onEnd) return;
                keep->onEnd(outcome, text);
            },
            Qt::QueuedConnection);
    }
};

PulseSoundOutput::PulseSoundOutput() : core_(std::make_shared<Core>()) {}

PulseSoundOutput::~PulseSoundOutput() = default;

std::unique_ptr<PulseSoundOutput::Playing> PulseSoundOutput::play(std::shared_ptr<const DecodedSound> sound,
                                                                 std::int64_t startFrame, float volume,
                                                                 int startLimitMs, EndHandler onEnd,
                                                                 std::function<void()> onStart) {
    std::unique_ptr<Playing> playing(new Playing);
    auto state = std::make_shared<State>();
    state->core = core_.get();
    state->sound = std::move(sound);
    state->volume = volume;
    state->receiver = &playing->receiver_;
    state->onEnd = std::move(onEnd);
    state->onStart = std::move(onStart);
    playing->state_ = state;
    playing->core_ = core_;
    const DecodedSound* s = state->sound.get();
    const bool usable = s && s->rate > 0 && s->rate <= static_cast<int>(PA_RATE_MAX) && (s->channels == 1 || s->channels == 2);
    if (usable) {
        // An offset past the end becomes the end, which leaves nothing to write, so the stream
        // goes straight to its drain; a negative one becomes 0.
        state->startFrame = std::clamp<std::int64_t>(startFrame, 0, s->frames());
        state->nextSample = static_cast<std::size_t>(state->startFrame) * static_cast<std::size_t>(s->channels);
    }
    Core& core = *core_;
    if (!core.loop || !usable) {
        // Reported like every other end: later, never from inside play().
        QMetaObject::invokeMethod(
            &playing->receiver_,
            [state, usable] {
                if (state->stopped || !state->onEnd) return;
                state->onEnd(usable ? Outcome::unreachable : Outcome::failed,
                             usable ? AudioInput::kUnreachableText : QStringLiteral("the sound has no playable format"));
            },
            Qt::QueuedConnection);
        state->ended = true;
        return playing;
    }
    pa_threaded_mainloop_lock(core.loop);
    // Entered and timed before connecting, so that contextStateChanged() finds it and the limit
    // covers the connection too. The lock is held throughout, so no callback from the loop thread
    // comes in between.
    core.live.insert(state);
    core.arm(*state, startLimitMs);
    core.connect();
    if (!core.context) {
        core.end(*state, Outcome::unreachable, {});
    } else if (core.isReady()) {
        core.open(state);
    }
    pa_threaded_mainloop_unlock(core.loop);
    return playing;
}

PulseSoundOutput::Playing::~Playing() { stop(); }

void PulseSoundOutput::Playing::stop() {
    if (!state_ || state_->stopped) return;
    // Also silences handlers that are already queued, which the removal from `live` below cannot
    // reach.
    state_->stopped = true;
    Core& core = *core_;
    if (!core.loop) return;
    pa_threaded_mainloop_lock(core.loop);
    if (!state_->ended) {
        state_->ended = true;
        core.release(*state_);
        core.live.erase(state_);
    }
    pa_threaded_mainloop_unlock(core.loop);
}

// libpulse counts from the stream's own start, so the offset is added: a start at 1.0 s with 0.5 s
// played gives 1.5. A sound that failed or was stopped early falls back to its start offset, and
// the result never exceeds the sound's length.
double PulseSoundOutput::Playing::position() const {
    if (!state_ || !state_->sound || state_->sound->rate <= 0) return 0.0;
    const DecodedSound& sound = *state_->sound;
    const double start = static_cast<double>(state_->startFrame) / sound.rate;
    Core& core = *core_;
    if (!core.loop) return start;
    pa_threaded_mainloop_lock(core.loop);
    double at = start;
    if (state_->finished) {
        at = sound.seconds();
    } else if (state_->stream && state_->ready) {
        pa_usec_t played = 0;
        if (pa_stream_get_time(state_->stream, &played) >= 0) at = start + static_cast<double>(played) / PA_USEC_PER_SEC;
    }
    pa_threaded_mainloop_unlock(core.loop);
    return std::min(at, sound.seconds());
}
