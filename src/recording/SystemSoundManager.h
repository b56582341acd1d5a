#pragma once
#include "recording/SystemSound.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/SoundPlayer.h"

class Clock;
class Defaults;

// The catalogue of playable sound files: the program's own sounds, the desktop
// sound theme and the user's sound folder, ordered by display name, remembered
// across launches, measured in the background, played by identifier.
// Main thread, except the folder scan and the measurements.
class SystemSoundManager : public QObject {
    Q_OBJECT
public:
    static inline const QString kSoundCacheKey = QStringLiteral("SystemSoundManager.CachedSounds");
    static inline const QString kCacheVersionKey = QStringLiteral("SystemSoundManager.CacheVersion");
    static inline const QString kCurrentCacheVersion = QStringLiteral("1.0");
    static inline const QString kFinishedLoadingNotification = QStringLiteral("SystemSoundsDidFinishLoading");
    static constexpr int kValidationDelayMs = 500;

    // The program's own sounds first, then the desktop theme, then the user's folder.
    static QStringList standardFolders();
    static QString ownSoundsFolder();
    static bool isAcceptedExtension(const QString& lowerCaseSuffix);

    // `folders` end in "/" and are scanned in order on a cache miss.
    SystemSoundManager(SoundPlayer& player, Defaults& defaults, Clock& clock, QStringList folders,
                       QObject* parent = nullptr);
    ~SystemSoundManager() override;
    static SystemSoundManager& shared();

    const QList<SystemSound>& availableSounds() const { return availableSounds_; }
    // Measured durations in seconds; a missing entry was not measured.
    const QHash<quint32, double>& durationCache() const { return durationCache_; }

    std::optional<SystemSound> getSoundByName(const QString& name) const;
    std::optional<SystemSound> getSoundByID(quint32 id) const;
    // `started` runs when a file played here begins to be heard; a sound played by
    // identifier alone does not tell, and only its completion comes.
    void playSound(quint32 id, bool forceAVAudioPlayer = false, std::function<void()> completion = [] {},
                   std::function<void()> started = {});

signals:
    void soundsDidFinishLoading();

private:
    void loadAvailableSounds();
    struct Registry;
    static void scanSoundDirectory(Registry& registry, const QString& folder, QList<SystemSound>& sounds);
    static std::optional<quint32> createSystemSoundFromFile(Registry& registry, const QString& path);
    void mergeSounds(const QList<SystemSound>& sounds);
    void calculateDurationsInBackground();
    bool playSoundFile(const QString& path, std::function<void()> completion, std::function<void()> started);
    void saveToCache(const QList<SystemSound>& sounds);
    std::optional<QList<SystemSound>> loadFromCache();
    void audioPlayerDidFinishPlaying();
    void removeSounds(quint32 id);

    SoundPlayer& player_;
    Defaults& defaults_;
    Clock& clock_;
    QStringList folders_;

    QList<SystemSound> availableSounds_;
    // Files registered in this process (path -> id); shared with the scan.
    std::shared_ptr<Registry> soundCache_;
    QHash<quint32, double> durationCache_;
    std::unique_ptr<SoundPlayer::FilePlayer> audioPlayer_;
    std::function<void()> currentCompletion_;
    // The scan and the duration measurements use the player: they end before it may go.
    QThreadPool workers_;
};
