/*
 * Runs a card that records a short microphone clip, shows its level and elapsed time, and plays it
 * back. Recording registers an observer with the audio engine; on the engine's thread it writes
 * each buffer to the clip file and posts a level to the card's own thread. The two threads meet in
 * a shared Tap guarded by a mutex, which stopping empties before the file is closed. Button
 * clicks, a repeating timer and posted levels change the state fields, and refresh() then redraws
 * the widgets from them. Recording and playback exclude each other.
 */
#include "settings/MicCheckView.h"

#include "app/LocalizationService.h"
#include "model/DesignTokens.h"
#include "model/PushButton.h"
#include "model/WindowParts.h"
#include "notify/PermissionRow.h"
#include "platform/Log.h"
#include "platform/PcmBuffer.h"
#include "platform/Platform.h"
#include "platform/PrivateFiles.h"
#include "recording/AudioEngineManager.h"
#include "recording/AudioFileWriter.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <mutex>

// What the engine's tap thread shares with the card: the writer and where levels go.
// The card clears both under the lock before it closes the writer or goes away, so
// no buffer is written after the close and no level is posted to a card that is gone.
struct MicCheckView::Tap {
    std::mutex mutex;
    std::shared_ptr<AudioFileWriter> writer;
    // The card itself, or null once recording has stopped; the observer casts it back to
    // MicCheckView.
    QObject* receiver = nullptr;
};

namespace {
QString tr_(const QString& key) { return LocalizationService::shared().localizedString(key); }

// The card's dots and bars, painted.
class Dot : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
    // Setting this repaints nothing: refresh() follows it with update().
    bool recording = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = recording ? AppColors::red() : QColor(Qt::gray);
        if (!recording) c.setAlphaF(0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(rect()));
    }
};

class LevelBar : public QWidget {
public:
    explicit LevelBar(QWidget* parent) : QWidget(parent) { setFixedHeight(4); }
    // At least 0 as levelOf delivers it, but it may exceed 1, so painting clips it.
    float level = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor track = AppColors::secondaryText();
        track.setAlphaF(0.2);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 2, 2);
        p.fillPath(shape, track);
        // On levelOf's curve, 0.5 corresponds to about -35 dB and 0.8 to about -15 dB, so red
        // appears only for loud input.
        const QColor fill = level > 0.8f ? AppColors::red() : level > 0.5f ? AppColors::orange() : AppColors::green();
        QPainterPath lit;
        lit.addRoundedRect(QRectF(0, 0, width() * std::min(1.0f, level), height()), 2, 2);
        p.fillPath(lit, fill);
    }
};

class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half-pixel inset keeps the one-pixel outline wholly inside the widget; on the bare
        // rectangle its outer half would be cut off.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(shape, palette().color(QPalette::Window));
        QColor outline = AppColors::secondaryText();
        outline.setAlphaF(0.2);
        p.setPen(QPen(outline, 1));
        p.drawPath(shape);
    }
};

QLabel* caption(const QString& text, const QColor& color, QWidget* parent) {
    return WindowParts::textLabel(text, Typography::font(12), color, parent, Qt::AlignLeft | Qt::AlignVCenter);
}
}  // namespace

MicCheckView::MicCheckView(const QString& selectedMicrophoneName, QWidget* parent)
    : MicCheckView(selectedMicrophoneName, Dependencies(), parent) {}

MicCheckView::MicCheckView(const QString& selectedMicrophoneName, Dependencies dependencies, QWidget* parent)
    : QWidget(parent), d_(std::move(dependencies)), selectedMicrophoneName_(selectedMicrophoneName) {
    setObjectName(QStringLiteral("MicCheckView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new Card(this);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(12);

    auto* header = new QHBoxLayout();
    header->setSpacing(6);
    header->addWidget(PermissionLook::symbolView(QStringLiteral("waveform.circle"), AppColors::primaryText(), 16, card));
    QLabel* title = WindowParts::textLabel(tr_(QStringLiteral("Mic Check")), Typography::font(13, QFont::DemiBold),
                                           AppColors::primaryText(), card, Qt::AlignLeft | Qt::AlignVCenter);
    header->addWidget(title, 1);
    column->addLayout(header);

    auto* deviceRow = new QHBoxLayout();
    deviceRow->setSpacing(8);
    // Must be a Dot, as bar_ must be a LevelBar: refresh() casts both without a check.
    dot_ = new Dot(card);
    deviceRow->addWidget(dot_);
    device_ = caption(selectedMicrophoneName_, AppColors::secondaryText(), card);
    device_->setObjectName(QStringLiteral("micCheckDevice"));
    device_->setWordWrap(false);
    deviceRow->addWidget(device_, 1);
    column->addLayout(deviceRow);

    panel_ = new QWidget(card);
    panel_->setObjectName(QStringLiteral("recordingPanel"));
    auto* panel = new QVBoxLayout(panel_);
    panel->setContentsMargins(8, 8, 8, 8);
    panel->setSpacing(6);
    auto* speakingRow = new QHBoxLayout();
    speaking_ = caption(QString(), AppColors::secondaryText(), panel_);
    speaking_->setObjectName(QStringLiteral("speaking"));
    speakingRow->addWidget(speaking_, 1);
    time_ = caption(timeString(0), AppColors::secondaryText(), panel_);
    time_->setObjectName(QStringLiteral("elapsed"));
    // Digits of equal width keep the time from shifting as it counts.
    time_->setFont(Typography::monospaced(12));
    speakingRow->addWidget(time_);
    panel->addLayout(speakingRow);
    bar_ = new LevelBar(panel_);
    panel->addWidget(bar_);
    column->addWidget(panel_);

    auto* controls = new QHBoxLayout();
    controls->setSpacing(16);
    record_ = new PushButton(QString(), card);
    record_->setObjectName(QStringLiteral("micCheckRecord"));
    record_->setFont(Typography::font(13));
    controls->addWidget(record_);
    play_ = new PushButton(QString(), card);
    play_->setObjectName(QStringLiteral("micCheckPlay"));
    play_->setFont(Typography::font(13));
    controls->addWidget(play_);
    hint_ = caption(tr_(QStringLiteral("Checking playback...")), AppColors::secondaryText(), card);
    hint_->setWordWrap(false);
    controls->addWidget(hint_);
    controls->addStretch(1);
    column->addLayout(controls);
    error_ = caption(QString(), AppColors::redText(), card);
    error_->setObjectName(QStringLiteral("micCheckError"));
    column->addWidget(error_);
    description_ = caption(tr_(QStringLiteral("Record a short clip to verify your microphone clarity and volume.")),
                           AppColors::secondaryText(), card);
    column->addWidget(description_);

    // The state is read at the click, so one button both starts and stops.
    connect(record_, &QPushButton::clicked, this, [this] { isRecording_ ? stopRecording() : startRecording(); });
    connect(play_, &QPushButton::clicked, this, [this] { isPlaying_ ? stopPlayback() : startPlayback(); });
    // Comes last because refresh() touches every widget built above without null checks. It also
    // gives the two buttons their first texts and hides the recording panel.
    refresh();
}

// Both calls may end in refresh(), which works here because the child widgets are deleted later,
// by the QWidget base. Stopping the recording also clears the Tap's receiver, so the audio thread
// can no longer post to this object.
MicCheckView::~MicCheckView() {
    stopRecording();
    stopPlayback();
}

QString MicCheckView::errorMessage() const { return errorMessage_.value_or(QString()); }

// Changes the label only; a recording under way goes on as it was.
void MicCheckView::setSelectedMicrophoneName(const QString& name) {
    selectedMicrophoneName_ = name;
    device_->setText(name);
}

// Cuts fractions off rather than rounding: 7.9 gives 00:07. The minutes are fixed text, so this
// suits durations under a minute.
QString MicCheckView::timeString(double seconds) {
    return QString::asprintf("00:%02d", static_cast<int>(std::trunc(seconds)));
}

// Returns a bar level and whether the input counts as speech. The root mean square of every fourth
// sample becomes decibels, -60 to 0 dB is mapped to 0 to 1, and the power 0.8 lifts the lower
// values. An rms of 0.1 is -20 dB, so 40/60 = 0.667, which becomes about 0.72, and speech is true
// because -20 is above -40.
std::pair<float, bool> MicCheckView::levelOf(const float* samples, int frames) {
    // Under four frames every fourth sample is no average at all.
    if (!samples || frames < 4) return {0.0f, false};
    double sum = 0;
    for (int i = 0; i < frames; i += 4) sum += double(samples[i]) * samples[i];
    // Integer division: 480 frames mean 120 samples. The guard above keeps the divisor from being
    // zero.
    const double rms = std::sqrt(sum / (frames / 4));
    // Pure silence has an rms of 0, whose logarithm is minus infinity; the floor makes it -180 dB,
    // which the next line clamps to 0.
    const double db = 20 * std::log10(std::max(rms, 1e-9));
    const double normalised = std::max(0.0, (db + 60) / 60);
    return {static_cast<float>(std::pow(normalised, 0.8)), db > -40};
}

// Returns the folder for the clip, or an empty string on failure. A folder given in the
// dependencies is the sole candidate; otherwise the runtime folder is tried first, then a
// temporary one.
QString MicCheckView::clipFolder(QString* error) {
    if (!d_.folder.isEmpty()) return PrivateFiles::makeFolder(d_.folder, error) ? d_.folder : QString();
    // A folder of the user's own, never a fixed name in the shared temporary folder.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) {
        const QString folder = runtime + QStringLiteral("/Wispertail");
        // Failure here is not final: control falls through to the temporary folder. Text left in
        // error then means nothing, so callers should look at it only when the result is empty.
        if (PrivateFiles::makeFolder(folder, error)) return folder;
    }
    // Kept as a member because QTemporaryDir deletes its folder when destroyed, and the clip must
    // outlast this call to be played. Later recordings reuse it.
    if (!fallbackFolder_) fallbackFolder_ = std::make_unique<QTemporaryDir>();
    if (!fallbackFolder_->isValid()) {
        if (error) *error = fallbackFolder_->errorString();
        return {};
    }
    return fallbackFolder_->path();
}

void MicCheckView::setError(const QString& text) {
    errorMessage_ = text;
    refresh();
}

// Clearing the id makes a second call do nothing.
void MicCheckView::cancelTimer() {
    Clock& clock = d_.clock ? *d_.clock : *Platform::shared().clock;
    if (timer_ != Clock::kNoTimer) clock.cancel(timer_);
    timer_ = Clock::kNoTimer;
}

void MicCheckView::startRecording() {
    if (isRecording_ || isPlaying_) return;
    QString why;
    const QString folder = clipFolder(&why);
    if (folder.isEmpty()) {
        setError(tr_(QStringLiteral("Failed to start recording: ")) + why);
        return;
    }
    const QString path = folder + QLatin1Char('/') + kFileName;
    AudioFileWriterError failure;
    // Folder and writer come before any change of state, so a failure returns with only the error
    // message altered.
    std::shared_ptr<AudioFileWriter> writer = AudioFileWriter::create(path, 16000.0, 16, 128000, &failure);
    if (!writer) {
        setError(tr_(QStringLiteral("Failed to start recording: ")) + failure.description);
        return;
    }
    tap_ = std::make_shared<Tap>();
    tap_->writer = writer;
    tap_->receiver = this;
    // Set as soon as recording starts, so having a path does not mean the clip is finished;
    // startPlayback and refresh() check isRecording_ as well.
    recordingURL_ = path;
    errorMessage_.reset();
    duration_ = 0;
    audioLevel_ = 0;
    isSpeaking_ = false;
    isRecording_ = true;

    AudioEngineManager& engine = d_.engine ? *d_.engine : AudioEngineManager::shared();
    // The observer holds its own reference to the Tap, so a buffer still being handled finds a
    // live mutex even after the card has dropped tap_.
    std::shared_ptr<Tap> tap = tap_;
    observerID_ = engine.registerBufferObserver([tap](const PcmBufferRef& buffer) {
        if (!buffer) return;
        const float* samples = buffer->floatChannelData(0);
        // Worked out before taking the lock, which then covers just the write and the post.
        const auto [level, speaking] = levelOf(samples, buffer->frameLength());
        std::lock_guard lock(tap->mutex);
        if (tap->writer) (void)tap->writer->write(*buffer);
        if (!tap->receiver || !samples) return;
        auto* card = static_cast<MicCheckView*>(tap->receiver);
        // Posted while the lock is held: the card's destructor needs the same lock to clear the
        // receiver, so the card cannot vanish in between. Queuing moves the work to the card's
        // thread, where widgets may be touched, and Qt discards the call if the card is destroyed
        // first.
        QMetaObject::invokeMethod(
            card,
            [card, level = level, speaking = speaking] {
                // A level posted just before the stop can arrive after it and would overwrite the
                // values stopRecording has reset.
                if (!card->isRecording_) return;
                card->audioLevel_ = level;
                card->isSpeaking_ = speaking;
                card->refresh();
            },
            Qt::QueuedConnection);
    });
    // The observer is registered first, so it is in place when buffers begin to flow.
    // stopRecording passes the same consumer id to end this.
    engine.startMonitoring(kConsumerID);
    Clock& clock = d_.clock ? *d_.clock : *Platform::shared().clock;
    // Time is counted in ticks, not measured: after 25 ticks duration_ is about 2.5 and the label
    // reads 00:02. On reaching the limit, stopRecording cancels this timer from inside its own
    // callback.
    timer_ = clock.repeating(100, this, [this] {
        duration_ += 0.1;
        if (duration_ >= kLimitSeconds)
            stopRecording();
        else
            refresh();
    });
    refresh();
}

// Reached from the button, the time limit and the destructor; the first check makes repeated calls
// harmless. The order matters: detach the observer, take the writer out of the Tap, and only then
// close the file.
void MicCheckView::stopRecording() {
    if (!isRecording_) return;
    AudioEngineManager& engine = d_.engine ? *d_.engine : AudioEngineManager::shared();
    if (observerID_) engine.removeBufferObserver(*observerID_);
    observerID_.reset();
    engine.stopMonitoring(kConsumerID);
    std::shared_ptr<AudioFileWriter> writer;
    if (tap_) {
        // A buffer already handed to the observer may still be running: it finishes first.
        std::lock_guard lock(tap_->mutex);
        // Moving leaves the Tap's pointer null, so a late buffer skips the write. The close can
        // therefore happen outside the lock.
        writer = std::move(tap_->writer);
        tap_->receiver = nullptr;
    }
    tap_.reset();
    if (writer) writer->close();
    isRecording_ = false;
    cancelTimer();
    audioLevel_ = 0;
    isSpeaking_ = false;
    refresh();
}

void MicCheckView::startPlayback() {
    if (!recordingURL_ || isRecording_) return;
    AudioFilePlayer* player = d_.player ? d_.player : Platform::shared().audioFilePlayer;
    QString why;
    // With no player at all, why stays empty and the message below falls back to "no player".
    std::unique_ptr<AudioFilePlayer::Playback> playback =
        player ? player->open(*recordingURL_, &why) : nullptr;
    if (!playback) {
        setError(tr_(QStringLiteral("Playback failed: ")) + (why.isEmpty() ? QStringLiteral("no player") : why));
        return;
    }
    playback_ = std::move(playback);
    // Both handlers are set before play(), so an early end or error is not missed.
    playback_->setFinishedHandler([this] { stopPlayback(); });
    playback_->setErrorHandler([this](const QString& error) {
        // Stopping first clears isPlaying_, so the refresh in setError shows the message with the
        // buttons already back in their idle state.
        stopPlayback();
        setError(tr_(QStringLiteral("Playback failed: ")) + error);
    });
    playback_->play();
    isPlaying_ = true;
    refresh();
}

void MicCheckView::stopPlayback() {
    // The playback object is stopped but not destroyed, since its own handlers call this method
    // and would lose their owner in mid-call. It lives until the next playback replaces it or the
    // card goes away.
    if (playback_) playback_->stop();
    if (!isPlaying_) return;
    isPlaying_ = false;
    refresh();
}

// Derives what the widgets show from the state fields alone, so it can run at any time and as
// often as needed. Code that changes one of those fields must call it afterwards.
void MicCheckView::refresh() {
    static_cast<Dot*>(dot_)->recording = isRecording_;
    dot_->update();
    panel_->setVisible(isRecording_);
    speaking_->setText(tr_(isSpeaking_ ? QStringLiteral("🗣️ Speaking") : QStringLiteral("🔇 Silence")));
    AppColors::setTextColor(speaking_, isSpeaking_ ? AppColors::greenText() : AppColors::secondaryText());
    time_->setText(timeString(duration_));
    static_cast<LevelBar*>(bar_)->level = audioLevel_;
    bar_->update();
    record_->setText(tr_(isRecording_ ? QStringLiteral("Stop Recording") : QStringLiteral("Test Record")));
    // Mirrors the check in startRecording, which refuses to run during playback.
    record_->setEnabled(!isPlaying_);
    play_->setVisible(recordingURL_.has_value() && !isRecording_);
    play_->setText(tr_(isPlaying_ ? QStringLiteral("Stop") : QStringLiteral("Play Back")));
    hint_->setVisible(recordingURL_.has_value() && !isRecording_ && !isPlaying_);
    error_->setVisible(errorMessage_.has_value());
    error_->setText(errorMessage_.value_or(QString()));
    description_->setVisible(!isRecording_);
}
