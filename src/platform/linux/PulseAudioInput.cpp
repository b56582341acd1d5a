/*
 * Captures audio and answers questions about sources over one libpulse connection. Public requests
 * take the loop lock, have ensureContext() connect or reconnect, then send their request and sleep
 * in waitBounded() until a callback on the loop thread signals. Samples travel from
 * streamReadable() into Capture::pending and from there, in equal blocks, to the consumer on the
 * capture thread. The loop lock guards the context, the stream and the handlers; Capture::mutex
 * guards only the pending samples and the stop flag. Stopping closes the stream under the loop
 * lock first and joins the capture thread after releasing it.
 */
#include "platform/linux/PulseAudioInput.h"

#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

// One open capture stream: the loop thread appends copied samples, the capture
// thread cuts them into buffers of the requested size and hands them on.
struct PulseAudioInput::Capture {
    AudioFormat format;
    int framesPerBuffer = 1024;
    CaptureCallback callback;
    std::function<void()> onInterrupted;  // set under the loop lock
    pa_threaded_mainloop* loop = nullptr;
    bool closing = false;                 // under the loop lock

    std::mutex mutex;
    std::condition_variable wake;
    std::vector<float> pending;  // interleaved float samples not yet delivered
    bool stopping = false;
    std::atomic<bool> ended{false};
    std::thread thread;

    // Delivers whole blocks only. With 1024 frames of 2 channels a block is 2048 floats; if 3000
    // are pending, 2048 go out and 952 wait for more. What is left when stopping is set is
    // dropped.
    void run() {
        const auto channels = static_cast<std::size_t>(format.channelCount);
        const std::size_t chunk = static_cast<std::size_t>(framesPerBuffer) * channels;
        std::vector<float> block(chunk);
        for (;;) {
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || pending.size() >= chunk; });
                if (stopping) return;
                std::copy(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(chunk), block.begin());
                pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(chunk));
            }
            // Built and delivered with the mutex released, so append() on the loop thread does not
            // wait for the consumer. Each block gets a buffer of its own, which the consumer may
            // keep.
            auto buffer = std::make_shared<PcmBuffer>(format, framesPerBuffer);
            buffer->setFromInterleavedFloat(block.data(), framesPerBuffer);
            callback(std::move(buffer));
        }
    }

    void append(const float* samples, std::size_t count) {
        {
            std::lock_guard lock(mutex);
            if (samples) {
                pending.insert(pending.end(), samples, samples + count);
            } else {
                pending.insert(pending.end(), count, 0.0f);  // a hole in the stream reads as silence
            }
        }
        wake.notify_one();
    }

    // Once this returns the callback does not run again. It joins the capture thread, so it must
    // not be called from the callback itself.
    void stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_one();
        if (thread.joinable()) thread.join();
    }
};

namespace {

const QString kNoAnswer = QStringLiteral("The sound server does not answer");

// Lives on the stack of waitBounded(), which frees the timer before it returns so the timer cannot
// write here later.
struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
};

void deadlinePassed(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* deadline = static_cast<Deadline*>(data);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->loop, 0);
}

// Waits with the loop locked until `ready()` holds, at most
// PulseAudioInput::kRequestTimeoutMs: a server that was stopped (or hangs) keeps
// the socket open and never answers. False on the time-out.
template <typename Ready>
bool waitBounded(pa_threaded_mainloop* loop, pa_context* context, Ready ready) {
    if (ready()) return true;
    Deadline deadline{loop};
    // pa_rtclock_now() counts microseconds, so 1000 ms becomes 1000000 added to the current time.
    // The wait below releases the loop lock while it sleeps, which lets the loop thread run
    // callbacks and this timer.
    pa_time_event* event = pa_context_rttime_new(
        context, pa_rtclock_now() + static_cast<pa_usec_t>(PulseAudioInput::kRequestTimeoutMs) * PA_USEC_PER_MSEC,
        &deadlinePassed, &deadline);
    while (!ready() && !deadline.passed) pa_threaded_mainloop_wait(loop);
    if (event) pa_threaded_mainloop_get_api(loop)->time_free(event);
    // Asked once more: an answer that came together with the deadline still counts.
    return ready();
}

// Runs a request and waits for it with the loop locked; false when the
// operation could not be made, was cancelled (the context failed) or found no
// answer in time (`timedOut` set; the operation is cancelled).
bool finish(pa_threaded_mainloop* loop, pa_context* context, pa_operation* op, bool* timedOut = nullptr) {
    if (!op) return false;
    const bool answered =
        waitBounded(loop, context, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    if (!answered) {
        // Cancelled, its callback never runs: the request on the caller's stack may go.
        pa_operation_cancel(op);
        if (timedOut) *timedOut = true;
    }
    const bool done = answered && pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
}

// The request structs sit on the caller's stack. Callbacks fill them on the loop thread, and the
// caller reads them after finish() returns, with the loop locked.
struct SourceListRequest {
    pa_threaded_mainloop* loop;
    std::vector<AudioInput::Source>* out;
};

struct ServerInfoRequest {
    pa_threaded_mainloop* loop;
    std::optional<QString> defaultSource;
};

struct SourceFormatRequest {
    pa_threaded_mainloop* loop;
    AudioFormat format;
};

struct SuccessRequest {
    pa_threaded_mainloop* loop;
    bool success = false;
};

}  // namespace

// Makes and starts the loop without connecting; that waits for the first request. If the loop
// cannot be made, loop_ stays null and the other methods check for that before locking.
PulseAudioInput::PulseAudioInput() {
    loop_ = pa_threaded_mainloop_new();
    if (loop_) pa_threaded_mainloop_start(loop_);
}

// The order matters: the capture thread is joined first, then the callbacks are cleared so that
// the disconnect does not call back into this half-destroyed object. pa_threaded_mainloop_stop()
// waits for the loop thread, so the lock must be released before it.
PulseAudioInput::~PulseAudioInput() {
    stopCapture();
    if (!loop_) return;
    pa_threaded_mainloop_lock(loop_);
    onSourcesChanged_ = nullptr;
    onConfigurationChange_ = nullptr;
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

void PulseAudioInput::contextStateChanged(pa_context*, void* self) {
    pa_threaded_mainloop_signal(static_cast<PulseAudioInput*>(self)->loop_, 0);
}

// Runs on the loop thread with its lock held, and so does the handler it calls. The handler must
// not call the methods here that take the lock; it should pass the news to another thread.
void PulseAudioInput::subscriptionEvent(pa_context*, int eventType, unsigned, void* selfPtr) {
    auto* self = static_cast<PulseAudioInput*>(selfPtr);
    // One number carries both parts: 0x21 splits into facility 1, a source, and type 0x20,
    // removed, and so reports a changed list.
    const int facility = eventType & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const int type = eventType & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // A changed source (volume, port, name) is no change to the list; a changed
    // server may be a new default source.
    const bool listChanged = facility == PA_SUBSCRIPTION_EVENT_SOURCE && type != PA_SUBSCRIPTION_EVENT_CHANGE;
    const bool serverChanged = facility == PA_SUBSCRIPTION_EVENT_SERVER;
    if ((listChanged || serverChanged) && self->onSourcesChanged_) self->onSourcesChanged_();
}

QString PulseAudioInput::lastError() const {
    if (!context_) return QStringLiteral("No connection to the sound server");
    return QString::fromUtf8(pa_strerror(pa_context_errno(context_)));
}

// Leaves a ready context or returns false with the text set. A ready context is used as it is, one
// still connecting is waited for, and a failed or closed one is replaced, as libpulse cannot
// reconnect it.
bool PulseAudioInput::ensureContext(QString* error) {
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (!loop_) return fail(QStringLiteral("The sound server's main loop could not be created"));
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return true;
    if (context_) {
        const pa_context_state_t state = pa_context_get_state(context_);
        if (PA_CONTEXT_IS_GOOD(state)) {
            // Still connecting: wait below.
        } else {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_set_subscribe_callback(context_, nullptr, nullptr);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }
    if (!context_) {
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Wispertail");
        if (!context_) return fail(QStringLiteral("No connection to the sound server"));
        pa_context_set_state_callback(context_, &PulseAudioInput::contextStateChanged, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            const QString text = lastError();
            pa_context_unref(context_);
            context_ = nullptr;
            return fail(text);
        }
    }
    const bool settled = waitBounded(loop_, context_, [this] {
        const pa_context_state_t state = pa_context_get_state(context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    // Still connecting: kept, so a server that resumes finishes the handshake.
    if (!settled) return fail(kNoAnswer);
    // The failed context stays in place; the next call finds it bad and makes a new one.
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) return fail(lastError());
    // Subscriptions end with their connection, so a reconnect has to ask again.
    subscribeIfWatching();
    return true;
}

void PulseAudioInput::subscribeIfWatching() {
    if (!context_ || !onSourcesChanged_) return;
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* c, pa_subscription_event_type_t type, uint32_t index, void* self) {
            subscriptionEvent(c, static_cast<int>(type), index, self);
        },
        this);
    // Nobody waits for the answer. Dropping our reference does not cancel the operation.
    if (pa_operation* op = pa_context_subscribe(
            context_, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr))
        pa_operation_unref(op);
}

// On failure out is empty and error holds the reason. Without a loop there is nothing to lock, and
// ensureContext() only supplies the text.
bool PulseAudioInput::sources(std::vector<Source>* out, QString* error) {
    out->clear();
    if (!loop_) return ensureContext(error);
    pa_threaded_mainloop_lock(loop_);
    bool ok = ensureContext(error);
    if (ok) {
        SourceListRequest request{loop_, out};
        auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* r = static_cast<SourceListRequest*>(data);
            if (eol || !info) {
                pa_threaded_mainloop_signal(r->loop, 0);
                return;
            }
            Source s;
            s.id = QString::fromUtf8(info->name);
            s.name = QString::fromUtf8(info->description ? info->description : info->name);
            s.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
            r->out->push_back(std::move(s));
        };
        bool timedOut = false;
        ok = finish(loop_, context_, pa_context_get_source_info_list(context_, onSource, &request), &timedOut);
        if (!ok) out->clear();  // a late or broken listing is no listing
        if (!ok && error) *error = timedOut ? kNoAnswer : lastError();
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

// Returns nullopt both when the request fails and when the server names no default; in the second
// case error is left alone.
std::optional<QString> PulseAudioInput::defaultSource(QString* error) {
    if (!loop_) return std::nullopt;
    pa_threaded_mainloop_lock(loop_);
    ServerInfoRequest request{loop_, std::nullopt};
    if (ensureContext(error)) {
        auto onInfo = [](pa_context*, const pa_server_info* info, void* data) {
            auto* r = static_cast<ServerInfoRequest*>(data);
            if (info && info->default_source_name && *info->default_source_name)
                r->defaultSource = QString::fromUtf8(info->default_source_name);
            pa_threaded_mainloop_signal(r->loop, 0);
        };
        bool timedOut = false;
        if (!finish(loop_, context_, pa_context_get_server_info(context_, onInfo, &request), &timedOut)) {
            request.defaultSource.reset();
            if (error) *error = timedOut ? kNoAnswer : lastError();
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    return request.defaultSource;
}

// True needs two things: the request was answered in time, and the server reported success.
bool PulseAudioInput::setDefaultSource(const QString& id, QString* error) {
    if (!loop_) return ensureContext(error);
    pa_threaded_mainloop_lock(loop_);
    SuccessRequest request{loop_};
    bool ok = ensureContext(error);
    if (ok) {
        auto onDone = [](pa_context*, int success, void* data) {
            auto* r = static_cast<SuccessRequest*>(data);
            r->success = success != 0;
            pa_threaded_mainloop_signal(r->loop, 0);
        };
        const QByteArray name = id.toUtf8();
        bool timedOut = false;
        ok = finish(loop_, context_, pa_context_set_default_source(context_, name.constData(), onDone, &request),
                    &timedOut) &&
             request.success;
        if (!ok && error) *error = timedOut ? kNoAnswer : lastError();
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

// A failed request gives a default-constructed format. Rate and channels are the source's own, but
// the sample format is float32 whatever the device uses, since capture streams ask for floats.
AudioFormat PulseAudioInput::defaultSourceFormat(QString* error) {
    if (!loop_) {
        ensureContext(error);
        return {};
    }
    pa_threaded_mainloop_lock(loop_);
    SourceFormatRequest request{loop_, {}};
    if (ensureContext(error)) {
        auto onSource = [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* r = static_cast<SourceFormatRequest*>(data);
            if (eol || !info) {
                pa_threaded_mainloop_signal(r->loop, 0);
                return;
            }
            r->format.sampleRate = info->sample_spec.rate;
            r->format.channelCount = info->sample_spec.channels;
            r->format.sampleFormat = SampleFormat::float32;
        };
        bool timedOut = false;
        // No default source fails the request too, but that is an answer.
        if (!finish(loop_, context_, pa_context_get_source_info_by_name(context_, "@DEFAULT_SOURCE@", onSource, &request),
                    &timedOut)) {
            request.format = {};
            if (timedOut && error) *error = kNoAnswer;
        }
    }
    pa_threaded_mainloop_unlock(loop_);
    return request.format;
}

namespace {

// One call may cover several fragments, so it reads until nothing is left. 4096 bytes are 1024
// floats, or 512 stereo frames.
void streamReadable(pa_stream* stream, size_t, void* data) {
    auto* capture = static_cast<PulseAudioInput::Capture*>(data);
    const void* bytes = nullptr;
    size_t length = 0;
    while (pa_stream_readable_size(stream) > 0) {
        // A hole gives null bytes with a length above 0: append() writes silence for it, and it
        // must be dropped like data. Length 0 means the buffer is empty, and then there is nothing
        // to drop.
        if (pa_stream_peek(stream, &bytes, &length) < 0 || length == 0) return;
        // Copied out here: the server's memory is only ours until the drop.
        capture->append(static_cast<const float*>(bytes), length / sizeof(float));
        pa_stream_drop(stream);
    }
}

void streamStateChanged(pa_stream* stream, void* data) {
    auto* capture = static_cast<PulseAudioInput::Capture*>(data);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    // closing tells our own teardown from a stream the server ended; only the second is an
    // interruption.
    if (!PA_STREAM_IS_GOOD(state) && !capture->closing) {
        capture->ended = true;
        if (capture->onInterrupted) capture->onInterrupted();
    }
    pa_threaded_mainloop_signal(capture->loop, 0);
}

// The server moved the stream to another source. It goes on recording, so ended stays unset, but
// the handler is told because the device is a new one.
void streamMoved(pa_stream*, void* data) {
    auto* capture = static_cast<PulseAudioInput::Capture*>(data);
    if (capture->onInterrupted) capture->onInterrupted();
}

}  // namespace

// Ends an earlier capture first, even if the new one then fails. The samples handed on are float32
// whatever format asks for, with its rate and channel count.
bool PulseAudioInput::startCapture(const AudioFormat& format, int framesPerBuffer, CaptureCallback callback,
                                   QString* error) {
    stopCapture();
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (!format.isValid() || format.channelCount > static_cast<int>(PA_CHANNELS_MAX) || framesPerBuffer <= 0)
        return fail(QStringLiteral("Unsupported capture format"));
    if (!loop_) return ensureContext(error);

    auto capture = std::make_shared<Capture>();
    capture->format = format;
    capture->format.sampleFormat = SampleFormat::float32;
    capture->framesPerBuffer = framesPerBuffer;
    capture->callback = std::move(callback);

    pa_threaded_mainloop_lock(loop_);
    if (!ensureContext(error)) {
        pa_threaded_mainloop_unlock(loop_);
        return false;
    }
    pa_sample_spec spec;
    spec.format = PA_SAMPLE_FLOAT32LE;
    spec.rate = static_cast<uint32_t>(format.sampleRate);
    spec.channels = static_cast<uint8_t>(format.channelCount);
    pa_channel_map map;
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new(context_, "Wispertail input", &spec, &map);
    if (!stream) {
        const QString text = lastError();
        pa_threaded_mainloop_unlock(loop_);
        return fail(text);
    }
    capture->loop = loop_;
    capture->onInterrupted = onConfigurationChange_;
    pa_stream_set_read_callback(stream, &streamReadable, capture.get());
    pa_stream_set_state_callback(stream, &streamStateChanged, capture.get());
    pa_stream_set_moved_callback(stream, &streamMoved, capture.get());

    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Only fragsize is chosen: 1024 stereo frames of
    // 4-byte floats are 1024 * 8 = 8192 bytes, so data arrives about one block at a time.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(-1);
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_frame_size(&spec) * static_cast<size_t>(framesPerBuffer));
    // A null device name means the server's default source. ADJUST_LATENCY lets the server tune
    // the device's own latency toward fragsize.
    bool ok = pa_stream_connect_record(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) == 0;
    bool timedOut = false;
    if (ok) {
        timedOut = !waitBounded(loop_, context_, [stream] {
            const pa_stream_state_t state = pa_stream_get_state(stream);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        ok = !timedOut && pa_stream_get_state(stream) == PA_STREAM_READY;
    }
    if (!ok) {
        // Fetched first, since the disconnect below can change the context's error.
        const QString text = timedOut ? kNoAnswer : lastError();
        // The Capture is freed when this returns, so its callbacks go while the lock still keeps
        // the loop thread out.
        capture->closing = true;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_moved_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        pa_threaded_mainloop_unlock(loop_);
        return fail(text);
    }
    capture->ended = false;
    // Started only once the stream is ready, so the failure path has no thread to join. The raw
    // pointer holds because stopCapture() keeps the Capture alive until the join is done.
    capture->thread = std::thread([c = capture.get()] { c->run(); });
    stream_ = stream;
    capture_ = capture;
    pa_threaded_mainloop_unlock(loop_);
    return true;
}

// After this no callback touches the Capture: they are detached before the disconnect, which would
// otherwise report a state change.
void PulseAudioInput::closeStreamLocked() {
    if (!stream_) return;
    if (capture_) capture_->closing = true;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_moved_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
}

// The join happens outside the loop lock. A consumer callback may be waiting for that lock, for
// example in isCapturing(), and joining under it would then deadlock.
void PulseAudioInput::stopCapture() {
    std::shared_ptr<Capture> capture;
    if (loop_) {
        pa_threaded_mainloop_lock(loop_);
        closeStreamLocked();
        capture = std::move(capture_);
        pa_threaded_mainloop_unlock(loop_);
    }
    if (capture) capture->stop();
}

// A stream the server ended counts as not capturing, though its Capture stays until stopCapture().
bool PulseAudioInput::isCapturing() const {
    if (!loop_) return false;
    pa_threaded_mainloop_lock(loop_);
    const bool running = capture_ && !capture_->ended;
    pa_threaded_mainloop_unlock(loop_);
    return running;
}

// An empty onChange ends the watch. A handler is kept even if the connection fails, so the next
// successful connect subscribes it.
bool PulseAudioInput::watchSources(std::function<void()> onChange, QString* error) {
    if (!loop_) return ensureContext(error);
    pa_threaded_mainloop_lock(loop_);
    onSourcesChanged_ = std::move(onChange);
    bool ok = true;
    if (onSourcesChanged_) {
        ok = ensureContext(error);
        // ensureContext() returns early on a ready context without subscribing, so it is done here
        // too.
        if (ok) subscribeIfWatching();
    } else if (context_) {
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    }
    pa_threaded_mainloop_unlock(loop_);
    return ok;
}

void PulseAudioInput::setConfigurationChangeHandler(std::function<void()> handler) {
    if (!loop_) {
        onConfigurationChange_ = std::move(handler);
        return;
    }
    pa_threaded_mainloop_lock(loop_);
    onConfigurationChange_ = std::move(handler);
    // A running capture holds its own copy of the handler, so it must be replaced there as well.
    if (capture_) capture_->onInterrupted = onConfigurationChange_;
    pa_threaded_mainloop_unlock(loop_);
}
