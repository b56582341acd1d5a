#pragma once
#include "platform/SoundPlayer.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <mutex>

// Records what was played instead of making a sound. Registration and duration
// probes are thread-safe (the catalogue calls them from workers).
class FakeSoundPlayer final : public SoundPlayer {
public:
    static constexpr quint32 kFirstID = 5000;
    static constexpr double kDefaultDuration = 0.25;

    std::optional<quint32> registerSound(const QString& path) override;
    void disposeSound(quint32 id) override;
    void playSystemSound(quint32 id, std::function<void()> completion) override;
    std::unique_ptr<FilePlayer> openFile(const QString& path, QString* error) override;
    std::optional<double> measureDuration(const QString& path) override;

    // Test controls.
    void refuseRegistration(const QString& path);
    void failToOpen(const QString& path);
    // nullopt: the probe fails for this file.
    void setDuration(const QString& path, std::optional<double> seconds);
    // Ends the file playing now, as if it reached its end.
    void finishCurrentFile();
    // The file playing now begins to be heard.
    void startCurrentFile();
    // Files are heard and over as soon as they play, as a sound of no length would be.
    void setPlaysInstantly(bool instantly);

    // "register <path>", "system <id>", "open <path>", "play <name>", "stop <name>", "dispose <id>"
    QStringList log() const;
    QStringList played() const;  // "file <name>" or "system <id>", in order
    void clearLog();
    int openPlayers() const;
    // The volume the last file started at; -1 when it was never set.
    float lastFileVolume() const;

private:
    class Player;
    mutable std::mutex mutex_;
    quint32 nextID_ = kFirstID;
    QHash<QString, quint32> ids_;
    QSet<QString> refused_;
    QSet<QString> failing_;
    QHash<QString, std::optional<double>> durations_;
    QStringList log_;
    QStringList played_;
    Player* current_ = nullptr;
    bool instantly_ = false;
    int openPlayers_ = 0;
    float lastFileVolume_ = -1.0f;
};
