#pragma once
#include "platform/SoundPlayer.h"

#include <QHash>
#include <QObject>
#include <mutex>

// Playback with Qt Multimedia: WAV files through QSoundEffect, other formats
// through QMediaPlayer (with the FFmpeg media backend, see main.cpp). Identifiers: the program's own sounds keep
// fixed ones (Tink 1103, Success 1054, Error 1000), so those identifiers play
// them even when the catalogue lacks them; other files are numbered from 4097
// in the order they are registered.
class QtSoundPlayer final : public QObject, public SoundPlayer {
    Q_OBJECT
public:
    static constexpr quint32 kFirstDynamicID = 4097;

    explicit QtSoundPlayer(QObject* parent = nullptr);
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

private:
    std::mutex mutex_;
    QHash<QString, quint32> ids_;
    QHash<quint32, QString> paths_;
    quint32 nextID_ = kFirstDynamicID;
};
