/*
 * Decodes a sound file on a worker thread and plays the result through a shared output. open()
 * hands out a playback at once; the worker later posts its result to the player's thread, where
 * loaded() or failed() takes it up. Playing and decoding may come in either order: play() and
 * loaded() both lead to start(), and whichever comes second starts the stream. Playbacks hold a
 * reference to the player's output, so they must go before the player does.
 */
#include "platform/linux/PulseAudioFilePlayer.h"

#include <QPointer>
#include <cmath>
#include <optional>
#include <utility>

namespace {
class StreamPlayback final : public AudioFilePlayer::Playback {
public:
    explicit StreamPlayback(PulseSoundOutput& output) : output_(output) {}

    // A play() that came before the decode finished left only wantsPlay_ behind; it is honoured
    // here.
    void loaded(std::shared_ptr<const DecodedSound> sound) {
        sound_ = std::move(sound);
        if (wantsPlay_) start();
    }
    // Reports once until a start fails anew, and keeps the text in pendingError_ while no handler
    // is set.
    void failed(const QString& text) {
        wantsPlay_ = false;
        stream_.reset();
        if (reportedError_) return;
        reportedError_ = true;
        if (error_)
            error_(text);  // may delete this
        else
            pendingError_ = text;
    }

    void play() override {
        wantsPlay_ = true;
        if (sound_ && !stream_) start();
    }
    void stop() override {
        wantsPlay_ = false;
        stream_.reset();
        position_ = 0;
    }
    // False while a wanted playback still waits for its decode, since no stream exists yet.
    bool isPlaying() const override { return stream_ != nullptr; }
    double currentTime() const override { return stream_ ? stream_->position() : position_; }
    void setCurrentTime(double seconds) override {
        // Negative, infinite and NaN positions become 0; with a decoded sound of 10 s, a seek to
        // 12 gives 10. The length is unknown before decoding, so only the lower bound applies
        // then.
        position_ = seconds > 0 && std::isfinite(seconds) ? seconds : 0.0;
        if (sound_) position_ = std::min(position_, sound_->seconds());
        // A new stream from there; the old one goes without a word.
        if (stream_) {
            stream_.reset();
            start();
        }
    }
    double duration() const override { return sound_ ? sound_->seconds() : 0.0; }
    void setFinishedHandler(std::function<void()> handler) override { finished_ = std::move(handler); }
    void setErrorHandler(std::function<void(const QString&)> handler) override {
        // The exchange below empties pendingError_ before the handler runs, so the same text is
        // not told twice.
        error_ = std::move(handler);
        // A file found unplayable while it was opened is told now.
        if (error_ && pendingError_) error_(*std::exchange(pendingError_, std::nullopt));
    }

    QObject context;  // a decode that arrives after the playback went is dropped

private:
    void start() {
        // Seconds to frames: 1.5 s at a rate of 48000 is frame 72000.
        const auto frame = static_cast<std::int64_t>(std::llround(position_ * sound_->rate));
        stream_ = output_.play(sound_, frame, 1.0f, PulseAudioFilePlayer::kStartLimitMs,
                               [this](PulseSoundOutput::Outcome outcome, const QString& error) {
                                   stream_.reset();
                                   if (outcome == PulseSoundOutput::Outcome::finished) {
                                       // Reset before the handler runs, so a play() from inside it
                                       // starts at the beginning.
                                       wantsPlay_ = false;
                                       position_ = 0;
                                       if (finished_) finished_();
                                       return;
                                   }
                                   reportedError_ = false;  // each failed start is told
                                   failed(error.isEmpty() ? QStringLiteral("the file cannot be played") : error);
                               });
    }

    PulseSoundOutput& output_;
    std::shared_ptr<const DecodedSound> sound_;
    std::unique_ptr<PulseSoundOutput::Playing> stream_;
    double position_ = 0;
    bool wantsPlay_ = false;
    bool reportedError_ = false;
    std::optional<QString> pendingError_;
    std::function<void()> finished_;
    std::function<void(const QString&)> error_;
};
}  // namespace

PulseAudioFilePlayer::PulseAudioFilePlayer(QObject* parent) : QObject(parent) { decoders_.setMaxThreadCount(1); }

// Workers use this object to post their result, so it must outlive them.
PulseAudioFilePlayer::~PulseAudioFilePlayer() { decoders_.waitForDone(); }

// Only an empty path fails here; an unreadable file is told later through the error handler.
std::unique_ptr<AudioFilePlayer::Playback> PulseAudioFilePlayer::open(const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error) *error = QStringLiteral("no file");
        return nullptr;
    }
    auto playback = std::make_unique<StreamPlayback>(output_);
    QPointer<QObject> guard(&playback->context);
    StreamPlayback* raw = playback.get();
    decoders_.start([this, path, guard, raw] {
        QString why;
        std::optional<DecodedSound> decoded = SoundDecoder::decodeFile(path, &why);
        std::shared_ptr<const DecodedSound> sound;
        if (decoded && decoded->frames() > 0) sound = std::make_shared<const DecodedSound>(std::move(*decoded));
        if (decoded && !sound) why = QStringLiteral("the file holds no sound");
        // Checked on this object's thread, where the playback lives and goes.
        QMetaObject::invokeMethod(
            this,
            [guard, raw, sound, why] {
                if (!guard) return;
                if (sound)
                    raw->loaded(sound);
                else
                    raw->failed(why.isEmpty() ? QStringLiteral("the file cannot be played") : why);
            },
            Qt::QueuedConnection);
    });
    return playback;
}
