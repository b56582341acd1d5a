/*
 * Decodes files and byte arrays on worker threads and plays the result as streams on one shared
 * output. A StreamFilePlayer asks load() for its sound at the first play(), keeps it, and opens a
 * fresh stream each time. System sounds are looked up by number and run on the same kind of
 * player, kept in beeps_ until they end. mutex_ guards the numbers, paths and kept sounds, which
 * are shared with the workers or other callers; beeps_ has no lock, so playSystemSound() belongs
 * on this object's thread.
 */
#include "platform/linux/PulseSoundPlayer.h"

#include "platform/Log.h"
#include "platform/linux/SoundFileDuration.h"

#include <QFileInfo>
#include <QPointer>

namespace {
const char* const kOwnFolder = ":/Wispertail_Wispertail.bundle/Sounds/";
// Decoded sounds up to this many samples stay in memory (some 30 s of 16 kHz mono).
constexpr std::size_t kKeptSamples = 512 * 1024;

// One file or one piece of audio in memory, decoded when first played.
class StreamFilePlayer final : public SoundPlayer::FilePlayer {
public:
    StreamFilePlayer(PulseSoundPlayer& owner, QString path, QByteArray bytes, int startLimitMs)
        : owner_(owner), path_(std::move(path)), bytes_(std::move(bytes)), startLimitMs_(startLimitMs) {}

    // Read when a stream is opened, so a change during play is heard from the next play() on.
    void setVolume(float volume) override { volume_ = volume; }
    // Restarts from the beginning if already playing. It returns true before anything has been
    // decoded; a failure arrives through the finished handler. During a decode a further play()
    // starts no second one, since the pending result sees playing_ and starts the stream.
    bool play() override {
        playing_ = true;
        stream_.reset();
        if (sound_) {
            start();
        } else if (!loading_) {
            loading_ = true;
            owner_.load(path_, bytes_, &context_, [this](std::shared_ptr<const DecodedSound> sound, const QString& error) {
                loading_ = false;
                if (!sound) {
                    Log::line(QStringLiteral("❌ PulseSoundPlayer: %1 cannot be played: %2").arg(label(), error));
                    finished(false);
                    return;
                }
                sound_ = std::move(sound);
                if (playing_) start();
            });
        }
        return true;
    }
    void stop() override {
        playing_ = false;
        stream_.reset();
    }
    bool isPlaying() const override { return playing_; }
    void setFinishedHandler(std::function<void(bool)> handler) override { handler_ = std::move(handler); }
    void setStartedHandler(std::function<void()> handler) override { startedHandler_ = std::move(handler); }

private:
    QString label() const { return path_.isEmpty() ? QStringLiteral("the audio") : QFileInfo(path_).fileName(); }

    void start() {
        // The state behind the queued call holds these closures, so they survive a handler that
        // deletes the player and with it stream_.
        stream_ = owner_.output().play(sound_, 0, volume_, startLimitMs_,
                                       [this](PulseSoundOutput::Outcome outcome, const QString& error) {
                                           if (outcome != PulseSoundOutput::Outcome::finished)
                                               Log::line(QStringLiteral("⚠️ PulseSoundPlayer: ") + label() +
                                                         QStringLiteral(" given up: ") + error);
                                           finished(outcome == PulseSoundOutput::Outcome::finished);
                                       },
                                       [this] {
                                           if (playing_ && startedHandler_) startedHandler_();
                                       });
    }
    // playing_ is cleared before the handler runs, so that the handler can call play() again.
    // After stop() a late result is ignored, so no end is reported.
    void finished(bool ok) {
        if (!playing_) return;
        playing_ = false;
        if (handler_) handler_(ok);  // may delete this
    }

    PulseSoundPlayer& owner_;
    QString path_;
    QByteArray bytes_;
    int startLimitMs_;
    float volume_ = 1.0f;
    bool playing_ = false;
    bool loading_ = false;
    std::shared_ptr<const DecodedSound> sound_;
    std::unique_ptr<PulseSoundOutput::Playing> stream_;
    std::function<void(bool)> handler_;
    std::function<void()> startedHandler_;
    QObject context_;  // a decode that arrives after the player went is dropped
};
}  // namespace

PulseSoundPlayer::PulseSoundPlayer(QObject* parent) : QObject(parent) { loaders_.setMaxThreadCount(2); }

PulseSoundPlayer::~PulseSoundPlayer() {
    // Workers use mutex_ and decoded_ through `this`, so they must be done before the members go.
    // The beeps are deleted here too, while the owner they refer to still exists.
    loaders_.waitForDone();
    for (FilePlayer* beep : std::as_const(beeps_)) delete beep;
}

QString PulseSoundPlayer::builtInSound(quint32 id) {
    switch (id) {
    case 1103:
        return QString::fromLatin1(kOwnFolder) + QStringLiteral("Tink.wav");
    case 1054:
        return QString::fromLatin1(kOwnFolder) + QStringLiteral("Success.wav");
    case 1000:
        return QString::fromLatin1(kOwnFolder) + QStringLiteral("Error.wav");
    default:
        return {};
    }
}

std::optional<quint32> PulseSoundPlayer::registerSound(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    // A path registered twice keeps its number. New files get 4097, 4098 and so on; these are not
    // reused, so a file disposed of and registered again gets a new one, while the program's own
    // sounds get their fixed number back.
    if (const auto it = ids_.constFind(path); it != ids_.constEnd()) return *it;
    quint32 id = 0;
    for (const quint32 fixed : {1103u, 1054u, 1000u})
        if (builtInSound(fixed) == path) id = fixed;
    if (id == 0) id = nextID_++;
    ids_.insert(path, id);
    paths_.insert(id, path);
    return id;
}

// An unknown number yields an empty path, which is in neither table, so nothing changes. A fixed
// number still plays afterwards, as playSystemSound() falls back to builtInSound().
void PulseSoundPlayer::disposeSound(quint32 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    const QString path = paths_.take(id);
    ids_.remove(path);
    decoded_.remove(path);
}

void PulseSoundPlayer::load(const QString& path, const QByteArray& bytes, QObject* context, Loaded done) {
    if (!path.isEmpty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (const auto it = decoded_.constFind(path); it != decoded_.constEnd()) {
            // Queued even when the sound is at hand, so `done` never runs inside load().
            QMetaObject::invokeMethod(context, [done, sound = *it] { done(sound, {}); }, Qt::QueuedConnection);
            return;
        }
    }
    QPointer<QObject> guard(context);
    loaders_.start([this, path, bytes, guard, done = std::move(done)] {
        QString error;
        std::optional<DecodedSound> decoded =
            path.isEmpty() ? SoundDecoder::decode(bytes, &error) : SoundDecoder::decodeFile(path, &error);
        std::shared_ptr<const DecodedSound> sound;
        if (decoded) sound = std::make_shared<const DecodedSound>(std::move(*decoded));
        // Audio from memory has no path to keep it under. The limit is 524288 samples: 30 s of 16
        // kHz mono (480000) is kept, 44.1 kHz stereo only up to about 5.9 s.
        if (sound && !path.isEmpty() && sound->samples.size() <= kKeptSamples) {
            std::lock_guard<std::mutex> lock(mutex_);
            decoded_.insert(path, sound);
        }
        // Checked on this object's thread, where the context lives and goes.
        QMetaObject::invokeMethod(
            this,
            [guard, done, sound, error] {
                if (guard) done(sound, error);
            },
            Qt::QueuedConnection);
    });
}

void PulseSoundPlayer::playSystemSound(quint32 id, std::function<void()> completion) {
    QString path;
    {
        // Held for the lookup alone: beep->play() below reaches load(), which takes the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> lock(mutex_);
        path = paths_.value(id);
    }
    if (path.isEmpty()) path = builtInSound(id);
    auto done = [completion = std::move(completion)] {
        if (completion) completion();
    };
    // An unknown number still completes, later, as a sound would.
    if (path.isEmpty()) {
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        return;
    }
    // Independent of any file player; it goes when it ends.
    const quint64 number = ++nextBeep_;
    auto* beep = new StreamFilePlayer(*this, path, {}, kBeepStartLimitMs);
    beeps_.insert(number, beep);
    // `done` runs whether or not the sound played. The delete is queued because the beep owns the
    // handler that is running at that moment.
    beep->setFinishedHandler([this, number, done](bool) {
        done();
        QMetaObject::invokeMethod(this, [this, number] { delete beeps_.take(number); }, Qt::QueuedConnection);
    });
    beep->play();
}

std::unique_ptr<SoundPlayer::FilePlayer> PulseSoundPlayer::openFile(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable()) {
        if (error) *error = QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.").arg(info.fileName());
        return nullptr;
    }
    // Nothing is decoded yet: a file in a bad format shows up as an unsuccessful end after play().
    return std::make_unique<StreamFilePlayer>(*this, path, QByteArray(), kBeepStartLimitMs);
}

std::optional<double> PulseSoundPlayer::measureDuration(const QString& path) { return SoundFileDuration::measure(path); }

bool PulseSoundPlayer::looksLikeMpegAudio(const QByteArray& data) {
    if (data.startsWith("ID3")) return true;
    // An MPEG audio frame header: eleven sync bits, a layer, a bitrate index that is neither free nor bad.
    if (data.size() < 4) return false;
    const auto b1 = static_cast<uchar>(data[1]);
    const auto b2 = static_cast<uchar>(data[2]);
    // FF FB 90 00 passes: the sync bits are set, the layer bits are 01, the bitrate index is 9 and
    // the sample-rate index is 0. FF F1 fails on its layer bits 00. The last test refuses the
    // reserved sample-rate index 3.
    return static_cast<uchar>(data[0]) == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x06) != 0 && (b2 & 0xF0) != 0xF0 &&
           (b2 & 0xF0) != 0 && (b2 & 0x0C) != 0x0C;
}

std::unique_ptr<SoundPlayer::FilePlayer> PulseSoundPlayer::openData(const QByteArray& data, QString* error) {
    // The decoder may take bytes that are no audio at all for some format; refuse them here.
    if (!looksLikeMpegAudio(data)) {
        if (error) *error = QStringLiteral("the data is no MP3 audio (%1 bytes)").arg(data.size());
        return nullptr;
    }
    // The empty path is what tells the player and load() to use the bytes.
    return std::make_unique<StreamFilePlayer>(*this, QString(), data, kAudioStartLimitMs);
}
