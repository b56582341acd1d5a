#pragma once
#include "platform/SoundPlayer.h"
#include "platform/linux/PulseSoundOutput.h"

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <memory>
#include <mutex>

// Sounds through our own libpulse connection: files are decoded on a worker (the
// short ones once, then kept), played as a stream, and nothing here waits for the
// sound server. A sound that cannot start within its time is given up and ends
// unsuccessfully, so a stopped server costs a missing beep, not a frozen program.
// Identifiers: the program's own sounds keep fixed ones (Tink 1103, Success 1054,
// Error 1000), so those identifiers play them even when the catalogue lacks them;
// other files are numbered from 4097 in the order they are registered.
class PulseSoundPlayer final : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    static constexpr quint32 kFirstDynamicID = 4097;
    // A beep heard later than this belongs to no key press any more.
    static constexpr int kBeepStartLimitMs = 1000;
    // Speech audio may wait a little longer for the server.
    static constexpr int kAudioStartLimitMs = 3000;

    explicit PulseSoundPlayer(QObject* parent = nullptr);
    ~PulseSoundPlayer() override;
    // The program's own sound for a fixed identifier; empty when none.
    static QString builtInSound(quint32 id);

    std::optional<quint32> registerSound(const QString& path) override;
    void disposeSound(quint32 id) override;
    void playSystemSound(quint32 id, std::function<void()> completion) override;
    std::unique_ptr<FilePlayer> openFile(const QString& path, QString* error) override;
    std::unique_ptr<FilePlayer> openData(const QByteArray& data, QString* error) override;
    // Starts with an ID3 tag or an MPEG audio frame header.
    static bool looksLikeMpegAudio(const QByteArray& data);
    std::optional<double> measureDuration(const QString& path) override;

    using Loaded = std::function<void(std::shared_ptr<const DecodedSound> sound, const QString& error)>;
    // Decodes on a worker (a file already decoded comes from memory); `done` runs on
    // this object's thread unless `context` has gone by then.
    void load(const QString& path, const QByteArray& bytes, QObject* context, Loaded done);
    PulseSoundOutput& output() { return output_; }

private:
    PulseSoundOutput output_;
    std::mutex mutex_;
    QHash<QString, quint32> ids_;
    QHash<quint32, QString> paths_;
    QHash<QString, std::shared_ptr<const DecodedSound>> decoded_;
    quint32 nextID_ = kFirstDynamicID;
    QHash<quint64, FilePlayer*> beeps_;
    quint64 nextBeep_ = 0;
    QThreadPool loaders_;
};
