/*
 * Plays one local audio file per playback through QMediaPlayer, which loads its source
 * asynchronously. A play or seek asked for before the media has loaded is kept and carried out by
 * statusChanged() once it has. Errors arrive from two signals, meet in failed() and are passed on
 * once, or held until an error handler is set. Times are seconds outside and whole milliseconds in
 * the player.
 */
#include "platform/linux/QtAudioFilePlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QObject>
#include <QUrl>
#include <optional>
#include <utility>

namespace {
class MediaPlayback final : public AudioFilePlayer::Playback {
public:
    // The source is set last, after the signals are connected, so a status or error raised while
    // it is being set still reaches the handlers.
    explicit MediaPlayback(const QString& path) {
        player_.setAudioOutput(&output_);
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &context_,
                         [this](QMediaPlayer::MediaStatus status) { statusChanged(status); });
        // A seek shows at once; the player reports it when it has moved.
        QObject::connect(&player_, &QMediaPlayer::positionChanged, &context_, [this] { seekShown_.reset(); });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &context_,
                         [this](QMediaPlayer::Error error, const QString& text) {
                             if (error == QMediaPlayer::NoError) return;
                             failed(text.isEmpty() ? QStringLiteral("the file cannot be played") : text);
                         });
        player_.setSource(QUrl::fromLocalFile(path));
    }
    ~MediaPlayback() override {
        // No handler runs while the player goes.
        QObject::disconnect(&player_, nullptr, &context_, nullptr);
        player_.stop();
    }

    void play() override {
        wantsPlay_ = true;
        if (loaded_) player_.play();
    }
    void stop() override {
        wantsPlay_ = false;
        player_.stop();
    }
    bool isPlaying() const override { return player_.playbackState() == QMediaPlayer::PlayingState; }
    // A seek still waiting for the load comes first, then one the player has not yet confirmed,
    // then the real position. Without this order the shown time would jump back after a seek.
    double currentTime() const override {
        if (pendingSeconds_) return *pendingSeconds_;
        if (seekShown_) return *seekShown_;
        return static_cast<double>(player_.position()) / 1000.0;
    }
    void setCurrentTime(double seconds) override {
        if (!loaded_) {
            pendingSeconds_ = seconds;
            return;
        }
        player_.setPosition(toMs(seconds));
        seekShown_ = seconds;
    }
    double duration() const override { return static_cast<double>(player_.duration()) / 1000.0; }
    void setFinishedHandler(std::function<void()> handler) override { finished_ = std::move(handler); }
    void setErrorHandler(std::function<void(const QString&)> handler) override {
        error_ = std::move(handler);
        // A file found unplayable while it was opened is told now.
        if (error_ && pendingError_) error_(*std::exchange(pendingError_, std::nullopt));
    }

private:
    // Rounds to the nearest millisecond: 1.0006 s gives 1001. Zero, negative values and NaN give
    // 0, and huge values are capped before the cast, which would otherwise overflow.
    static qint64 toMs(double seconds) {
        if (!(seconds > 0)) return 0;
        if (seconds > 1e12) return qint64(1e15);
        return static_cast<qint64>(seconds * 1000.0 + 0.5);
    }

    void statusChanged(QMediaPlayer::MediaStatus status) {
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferedMedia:
            // Both statuses can come again later; only the first may apply the kept requests. The
            // seek precedes play(), so playback starts at the wanted place.
            if (loaded_) return;
            loaded_ = true;
            if (pendingSeconds_) player_.setPosition(toMs(*pendingSeconds_));
            pendingSeconds_.reset();
            if (wantsPlay_) player_.play();
            return;
        case QMediaPlayer::EndOfMedia:
            if (finished_) finished_();
            return;
        case QMediaPlayer::InvalidMedia:
            failed(player_.errorString().isEmpty() ? QStringLiteral("the file cannot be played")
                                                   : player_.errorString());
            return;
        default:
            return;
        }
    }

    // One bad file can raise both errorOccurred and InvalidMedia. The flag is never cleared, so a
    // playback reports at most one error.
    void failed(const QString& text) {
        if (reportedError_) return;
        reportedError_ = true;
        if (error_)
            error_(text);
        else
            pendingError_ = text;
    }

    // Members are destroyed in reverse order: the player goes before the output and the context it
    // uses.
    QObject context_;
    QAudioOutput output_;
    QMediaPlayer player_;
    bool loaded_ = false;
    bool wantsPlay_ = false;
    bool reportedError_ = false;
    std::optional<double> pendingSeconds_;
    std::optional<double> seekShown_;
    std::optional<QString> pendingError_;
    std::function<void()> finished_;
    std::function<void(const QString&)> error_;
};
}  // namespace

QtAudioFilePlayer::QtAudioFilePlayer() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

// Only an empty path fails here. A missing or undecodable file still yields a playback and is
// reported through its error handler.
std::unique_ptr<AudioFilePlayer::Playback> QtAudioFilePlayer::open(const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error) *error = QStringLiteral("no file");
        return nullptr;
    }
    return std::make_unique<MediaPlayback>(path);
}
