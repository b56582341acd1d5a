/*
 * Plays the part of an audio input whose sources, formats and failures a test scripts. A capture
 * must be started before samples can be fed; they are then cut into buffers of the requested size
 * and passed to the capture callback on the feeding thread. One mutex guards all state, and
 * callbacks are copied under it but run after it is released, so they may call back in. An
 * unreachable error takes precedence over the error scripted for a single call.
 */
#include "support/FakeAudioInput.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QtEndian>

bool FakeAudioInput::sources(std::vector<Source>* out, QString* error) {
    std::lock_guard lock(mutex_);
    noteCaller();
    if (!listingError_.isEmpty() || !unreachable_.isEmpty()) {
        if (error) *error = unreachable_.isEmpty() ? listingError_ : unreachable_;
        out->clear();
        return false;
    }
    *out = sources_;
    return true;
}

std::optional<QString> FakeAudioInput::defaultSource(QString* error) {
    std::lock_guard lock(mutex_);
    noteCaller();
    if (!listingError_.isEmpty() || !unreachable_.isEmpty()) {
        if (error) *error = unreachable_.isEmpty() ? listingError_ : unreachable_;
        return std::nullopt;
    }
    return default_;
}

bool FakeAudioInput::setDefaultSource(const QString& id, QString* error) {
    std::lock_guard lock(mutex_);
    noteCaller();
    log_ << QStringLiteral("setDefault ") + id;
    if (!setDefaultError_.isEmpty() || !unreachable_.isEmpty()) {
        if (error) *error = unreachable_.isEmpty() ? setDefaultError_ : unreachable_;
        return false;
    }
    // The id is not checked against the listed sources.
    default_ = id;
    return true;
}

AudioFormat FakeAudioInput::defaultSourceFormat(QString* error) {
    std::unique_lock lock(mutex_);
    noteCaller();
    // Blocks while a test holds format queries. The wait gives up the mutex, so other calls go on
    // meanwhile, and the caller was already counted before blocking.
    released_.wait(lock, [this] { return !holdFormats_; });
    if (!unreachable_.isEmpty()) {
        if (error) *error = unreachable_;
        return {};
    }
    if (!default_) return {};
    // A source without a scripted format reports 48 kHz mono float.
    return formats_.value(*default_, AudioFormat{48000.0, 1, SampleFormat::float32});
}

bool FakeAudioInput::startCapture(const AudioFormat& format, int framesPerBuffer, CaptureCallback callback,
                                  QString* error) {
    std::lock_guard lock(mutex_);
    noteCaller();
    log_ << QStringLiteral("start %1 %2").arg(format.sampleRate).arg(format.channelCount);
    // The old capture is dropped before the error check, so a failed start leaves nothing running
    // and no leftover samples.
    capturing_ = false;
    callback_ = nullptr;
    pending_.clear();
    if (!startError_.isEmpty() || !unreachable_.isEmpty()) {
        if (error) *error = unreachable_.isEmpty() ? startError_ : unreachable_;
        return false;
    }
    capturing_ = true;
    captureFormat_ = format;
    framesPerBuffer_ = framesPerBuffer;
    callback_ = std::move(callback);
    // Counts successful starts only, while the log also holds failed attempts.
    ++starts_;
    return true;
}

void FakeAudioInput::stopCapture() {
    std::lock_guard lock(mutex_);
    noteCaller();
    // Logged only if a capture was active, so a repeated stop, or one after endCapture, adds no
    // entry.
    if (callback_ || capturing_) log_ << QStringLiteral("stop");
    capturing_ = false;
    callback_ = nullptr;
    pending_.clear();
}

bool FakeAudioInput::isCapturing() const {
    std::lock_guard lock(mutex_);
    return capturing_;
}

bool FakeAudioInput::watchSources(std::function<void()> onChange, QString* error) {
    std::lock_guard lock(mutex_);
    noteCaller();
    log_ << (onChange ? QStringLiteral("watch") : QStringLiteral("unwatch"));
    // An empty handler means unwatch, which succeeds even when the input is unreachable. A failed
    // watch keeps the earlier handler.
    if (onChange && (!watchError_.isEmpty() || !unreachable_.isEmpty())) {
        if (error) *error = unreachable_.isEmpty() ? watchError_ : unreachable_;
        return false;
    }
    onSourcesChanged_ = std::move(onChange);
    return true;
}

void FakeAudioInput::setConfigurationChangeHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    onConfigurationChange_ = std::move(handler);
}

void FakeAudioInput::setSources(std::vector<Source> sources) {
    std::lock_guard lock(mutex_);
    sources_ = std::move(sources);
}

void FakeAudioInput::addSource(const QString& id, const QString& name, bool isMonitor) {
    std::lock_guard lock(mutex_);
    sources_.push_back({id, name, isMonitor});
}

void FakeAudioInput::removeSource(const QString& id) {
    std::lock_guard lock(mutex_);
    std::erase_if(sources_, [&](const Source& s) { return s.id == id; });
}

void FakeAudioInput::setDefault(std::optional<QString> id) {
    std::lock_guard lock(mutex_);
    default_ = std::move(id);
}

void FakeAudioInput::setFormat(const QString& id, AudioFormat format) {
    std::lock_guard lock(mutex_);
    formats_.insert(id, format);
}

void FakeAudioInput::failListingWith(QString error) {
    std::lock_guard lock(mutex_);
    listingError_ = std::move(error);
}
void FakeAudioInput::failStartWith(QString error) {
    std::lock_guard lock(mutex_);
    startError_ = std::move(error);
}
void FakeAudioInput::failSetDefaultWith(QString error) {
    std::lock_guard lock(mutex_);
    setDefaultError_ = std::move(error);
}
void FakeAudioInput::failWatchWith(QString error) {
    std::lock_guard lock(mutex_);
    watchError_ = std::move(error);
}
void FakeAudioInput::holdFormatQueries(bool hold) {
    {
        std::lock_guard lock(mutex_);
        holdFormats_ = hold;
    }
    // Wakes every waiting query, as several threads may be blocked. Each checks the flag again, so
    // a call that sets the hold releases none.
    released_.notify_all();
}

void FakeAudioInput::setUnreachable(QString error) {
    std::lock_guard lock(mutex_);
    unreachable_ = std::move(error);
}

// Queues the samples and delivers as many full buffers as they fill, returning that number. With
// 256 frames of 2 channels a buffer takes 512 samples, so 1300 samples give two buffers and leave
// 276 for the next feed.
int FakeAudioInput::feedInterleaved(const std::vector<float>& samples) {
    int delivered = 0;
    for (;;) {
        std::shared_ptr<PcmBuffer> buffer;
        CaptureCallback callback;
        {
            std::lock_guard lock(mutex_);
            // Checked again for each buffer, because the callback may have stopped the capture.
            if (!capturing_ || !callback_) return delivered;
            // The first pass either returns or delivers, so testing for zero deliveries adds the
            // input just once.
            if (!samples.empty() && delivered == 0) pending_.insert(pending_.end(), samples.begin(), samples.end());
            const auto chunk = static_cast<std::size_t>(framesPerBuffer_) *
                               static_cast<std::size_t>(captureFormat_.channelCount);
            // A zero chunk would remove nothing from the queue and loop forever.
            if (chunk == 0 || pending_.size() < chunk) return delivered;
            buffer = std::make_shared<PcmBuffer>(captureFormat_, framesPerBuffer_);
            buffer->setFromInterleavedFloat(pending_.data(), framesPerBuffer_);
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(chunk));
            callback = callback_;
        }
        callback(std::move(buffer));
        ++delivered;
    }
}

// Hands over a ready buffer as it is, past the pending queue and without comparing its format to
// the capture's.
bool FakeAudioInput::deliver(std::shared_ptr<PcmBuffer> buffer) {
    CaptureCallback callback;
    {
        std::lock_guard lock(mutex_);
        if (!capturing_ || !callback_) return false;
        callback = callback_;
    }
    callback(std::move(buffer));
    return true;
}

int FakeAudioInput::feedWavFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = file.readAll();
    // Walk the chunks to the data of a 16-bit PCM file.
    qsizetype pos = 12;
    // Starts after the 12-byte RIFF header; each chunk then has a 4-byte id and a 4-byte
    // little-endian size.
    while (pos + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(pos, 4);
        const auto size = qFromLittleEndian<quint32>(bytes.constData() + pos + 4);
        if (id == "data") {
            // Limits the declared size to the bytes present, so a truncated file yields what it
            // has; an odd last byte is dropped.
            const qsizetype count = std::min<qsizetype>(size, bytes.size() - pos - 8) / 2;
            std::vector<float> samples(static_cast<std::size_t>(count));
            for (qsizetype i = 0; i < count; ++i)
                samples[static_cast<std::size_t>(i)] =
                    static_cast<float>(qFromLittleEndian<qint16>(bytes.constData() + pos + 8 + i * 2)) / 32768.0f;
            // The file's own format fields are not read, so its rate and channel layout must match
            // the running capture.
            return feedInterleaved(samples);
        }
        // Chunks are padded to an even length: one of 5 bytes moves the position by 8 + 5 + 1 =
        // 14.
        pos += 8 + size + (size & 1);
    }
    return 0;
}

// Ends the capture from the device's side: no stop is logged, and the configuration handler runs
// afterwards, when isCapturing is already false. It may start a new capture, as the lock is free
// by then.
void FakeAudioInput::endCapture() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        capturing_ = false;
        callback_ = nullptr;
        handler = onConfigurationChange_;
    }
    if (handler) handler();
}

void FakeAudioInput::fireSourcesChanged() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onSourcesChanged_;
    }
    if (handler) handler();
}

// Unlike endCapture, leaves a running capture untouched.
void FakeAudioInput::fireConfigurationChange() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onConfigurationChange_;
    }
    if (handler) handler();
}

QStringList FakeAudioInput::log() const {
    std::lock_guard lock(mutex_);
    return log_;
}

// Call with mutex_ held, since it changes a shared counter. Nothing is counted without an
// application object, as there is then no main thread to compare with.
void FakeAudioInput::noteCaller() {
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        ++mainThreadCalls_;
}

int FakeAudioInput::mainThreadCalls() const {
    std::lock_guard lock(mutex_);
    return mainThreadCalls_;
}

// Clears the entries only; the start and main-thread counts carry on.
void FakeAudioInput::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

int FakeAudioInput::captureStarts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

// Describes the last successful start and keeps its value after the capture stops.
AudioFormat FakeAudioInput::captureFormat() const {
    std::lock_guard lock(mutex_);
    return captureFormat_;
}

int FakeAudioInput::framesPerBuffer() const {
    std::lock_guard lock(mutex_);
    return framesPerBuffer_;
}
