/*
 * Plays sounds by number, from files, or from MP3 data in memory, through Qt Multimedia.
 * registerSound turns a path into an identifier; playSystemSound turns it back, lets makePlayer
 * pick a player by file suffix and keeps that player alive until its end is reported. openFile and
 * openData give the player to the caller instead. Both kinds of player send their Qt signals
 * through TrackedFilePlayer::finished, which reports only while playing_ is set. The path and
 * identifier maps are shared state under mutex_.
 */
#include "platform/linux/QtSoundPlayer.h"

#include "platform/linux/SoundFileDuration.h"

#include <QAudioOutput>
#include <QBuffer>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

namespace {
const char* const kOwnFolder = ":/Wispertail_Wispertail.bundle/Sounds/";

QUrl urlFor(const QString& path) {
    // QUrl needs the qrc scheme for compiled-in resources: ":/a/b.wav" becomes "qrc:/a/b.wav".
    // Other paths are taken as local files.
    if (path.startsWith(QLatin1String(":/"))) return QUrl(QStringLiteral("qrc") + path);
    return QUrl::fromLocalFile(path);
}

// What both players share: one finished report per play.
class TrackedFilePlayer : public SoundPlayer::FilePlayer {
public:
    bool isPlaying() const override { return playing_; }
    void setFinishedHandler(std::function<void(bool)> handler) override { handler_ = std::move(handler); }

protected:
    // playing_ is cleared before the handler runs, so a second signal for the same end is dropped
    // and the handler may start the next play at once. stop() clears it too, so a stopped sound
    // reports nothing.
    void finished(bool ok) {
        if (!playing_) return;
        playing_ = false;
        if (handler_) handler_(ok);
    }
    bool playing_ = false;

private:
    std::function<void(bool)> handler_;
};

// A WAV file through QSoundEffect (low latency, straight to the sound server).
class EffectFilePlayer final : public TrackedFilePlayer {
public:
    explicit EffectFilePlayer(const QString& path) {
        effect_.setSource(urlFor(path));
        QObject::connect(&effect_, &QSoundEffect::playingChanged, &effect_, [this] {
            if (effect_.isPlaying()) {
                started_ = true;
            } else if (started_) {
                finished(true);
            }
        });
        QObject::connect(&effect_, &QSoundEffect::statusChanged, &effect_, [this] {
            if (effect_.status() == QSoundEffect::Error) finished(false);
        });
    }
    void setVolume(float volume) override { effect_.setVolume(volume); }
    bool play() override {
        // A source that failed before play() reported nothing, as playing_ was still false, so the
        // failure is returned here instead.
        if (effect_.status() == QSoundEffect::Error) return false;
        playing_ = true;
        started_ = false;
        effect_.play();
        return true;
    }
    void stop() override {
        playing_ = false;
        effect_.stop();
    }

private:
    QSoundEffect effect_;
    // Set once the effect has really begun, so a not-playing signal that comes earlier is not
    // taken for the end of the sound.
    bool started_ = false;
};

// Other formats through a media player.
class MediaFilePlayer final : public TrackedFilePlayer {
public:
    explicit MediaFilePlayer(const QString& path) {
        connectPlayer();
        player_.setSource(urlFor(path));
    }
    // Audio held in memory (an MP3 from the cloud voice); the player reads it from a buffer.
    explicit MediaFilePlayer(const QByteArray& data) : data_(data) {
        connectPlayer();
        buffer_.setBuffer(&data_);
        buffer_.open(QIODevice::ReadOnly);
        player_.setSourceDevice(&buffer_, QUrl(QStringLiteral("cloud-audio.mp3")));
    }
    void connectPlayer() {
        player_.setAudioOutput(&output_);
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, &player_, [this](QMediaPlayer::MediaStatus s) {
            if (s == QMediaPlayer::EndOfMedia) finished(true);
            if (s == QMediaPlayer::InvalidMedia) finished(false);
        });
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, &player_,
                         [this](QMediaPlayer::Error, const QString&) { finished(false); });
    }
    void setVolume(float volume) override { output_.setVolume(volume); }
    bool play() override {
        if (player_.mediaStatus() == QMediaPlayer::InvalidMedia) return false;
        playing_ = true;
        player_.play();
        return true;
    }
    void stop() override {
        playing_ = false;
        player_.stop();
    }

private:
    // The order matters: members are destroyed from the last to the first, so the player goes
    // before the output, the buffer it reads from and the bytes under that buffer.
    QByteArray data_;
    QBuffer buffer_;
    QAudioOutput output_;
    QMediaPlayer player_;
};

std::unique_ptr<SoundPlayer::FilePlayer> makePlayer(const QString& path) {
    if (QFileInfo(path).suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) == 0)
        return std::make_unique<EffectFilePlayer>(path);
    return std::make_unique<MediaFilePlayer>(path);
}
}  // namespace

QtSoundPlayer::QtSoundPlayer(QObject* parent) : QObject(parent) {}

QString QtSoundPlayer::builtInSound(quint32 id) {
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

std::optional<quint32> QtSoundPlayer::registerSound(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile() || !info.isReadable()) return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto it = ids_.constFind(path); it != ids_.constEnd()) return *it;
    quint32 id = 0;
    for (const quint32 fixed : {1103u, 1054u, 1000u})
        if (builtInSound(fixed) == path) id = fixed;
    // Only sounds without a fixed number use up the counter: registering a file, Tink.wav and
    // another file gives 4097, 1103 and 4098. A path already registered has returned its old
    // number above.
    if (id == 0) id = nextID_++;
    ids_.insert(path, id);
    paths_.insert(id, path);
    return id;
}

void QtSoundPlayer::disposeSound(quint32 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Both maps lose the entry together, so a file registered again gets a new number. The fixed
    // identifiers still play afterwards through builtInSound.
    ids_.remove(paths_.take(id));
}

void QtSoundPlayer::playSystemSound(quint32 id, std::function<void()> completion) {
    QString path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path = paths_.value(id);
    }
    if (path.isEmpty()) path = builtInSound(id);
    SoundPlayer::FilePlayer* player = path.isEmpty() ? nullptr : makePlayer(path).release();
    QPointer<QtSoundPlayer> self(this);
    auto done = [completion = std::move(completion)] {
        if (completion) completion();
    };
    if (!player || !player->play()) {
        delete player;
        // Queued, so that the completion of a sound that cannot start runs after this call has
        // returned, not inside it.
        QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        return;
    }
    // Independent of the file player; it deletes itself when it ends.
    player->setFinishedHandler([this, self, player, done](bool) {
        done();
        // The handler is called from the player's own finished(), so deleting the player here
        // would destroy an object whose method is still running; the deletion waits for the event
        // loop.
        if (self) QMetaObject::invokeMethod(this, [player] { delete player; }, Qt::QueuedConnection);
    });
}

std::unique_ptr<SoundPlayer::FilePlayer> QtSoundPlayer::openFile(const QString& path, QString* error) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isReadable()) {
        if (error) *error = QStringLiteral("The file \u201C%1\u201D couldn\u2019t be opened.").arg(info.fileName());
        return nullptr;
    }
    return makePlayer(path);
}

std::optional<double> QtSoundPlayer::measureDuration(const QString& path) { return SoundFileDuration::measure(path); }

bool QtSoundPlayer::looksLikeMpegAudio(const QByteArray& data) {
    if (data.startsWith("ID3")) return true;
    // An MPEG audio frame header: eleven sync bits, a layer, a bitrate index that is neither free nor bad.
    if (data.size() < 4) return false;
    const auto b1 = static_cast<uchar>(data[1]);
    const auto b2 = static_cast<uchar>(data[2]);
    // The bytes FF FB 90 pass: FB has the sync bits and layer bits 01, and 90 gives bitrate index
    // 9 and sample rate index 0. FF F1, as in AAC with ADTS headers, fails because its layer bits
    // are 00. The last test refuses the reserved sample rate index 3.
    return static_cast<uchar>(data[0]) == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x06) != 0 && (b2 & 0xF0) != 0xF0 &&
           (b2 & 0xF0) != 0 && (b2 & 0x0C) != 0x0C;
}

std::unique_ptr<SoundPlayer::FilePlayer> QtSoundPlayer::openData(const QByteArray& data, QString* error) {
    // The media backend may never report bytes that are no audio at all; refuse them here.
    if (!looksLikeMpegAudio(data)) {
        if (error) *error = QStringLiteral("the data is no MP3 audio (%1 bytes)").arg(data.size());
        return nullptr;
    }
    return std::make_unique<MediaFilePlayer>(data);
}
