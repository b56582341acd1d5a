/*
 * Keeps the catalogue of playable sounds and plays them by identifier. The list comes from the
 * stored cache or, failing that, from a folder scan on a worker; either way further workers then
 * measure each file, and those without a positive duration are dropped. Workers never touch the
 * list: they send results as queued calls to the application object's thread, where a QPointer
 * check skips a manager that has gone. The path-to-identifier registry is the state the scan
 * shares with the manager, under its own mutex. Playback tries the file first and falls back to
 * the player's system sound.
 */
#include "recording/SystemSoundManager.h"

#include "app/NotificationCenter.h"
#include "platform/Clock.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <algorithm>
#include <limits>
#include <utility>

// Identifiers already obtained, by path. It is held by shared pointer, so the scan task can use it
// without going through the manager.
struct SystemSoundManager::Registry {
    explicit Registry(SoundPlayer& p) : player(p) {}
    SoundPlayer& player;
    std::mutex mutex;
    QHash<QString, quint32> ids;
};

namespace {
// Code points of the canonically composed text, compared one by one.
QList<uint> sortKey(const QString& text) { return text.normalized(QString::NormalizationForm_C).toUcs4(); }
}  // namespace

// A path in Qt's resource system. The final slash is needed because scanSoundDirectory appends
// file names directly to the folder.
QString SystemSoundManager::ownSoundsFolder() { return QStringLiteral(":/Wispertail_Wispertail.bundle/Sounds/"); }

QStringList SystemSoundManager::standardFolders() {
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.endsWith(QLatin1Char('/'))) data += QLatin1Char('/');
    // The order sets priority: where titles clash, mergeSounds keeps the first, so the
    // application's own sounds win over the desktop's and the user's.
    return {ownSoundsFolder(), QStringLiteral("/usr/share/sounds/freedesktop/stereo/"), data + QStringLiteral("sounds/")};
}

bool SystemSoundManager::isAcceptedExtension(const QString& suffix) {
    // The desktop sound theme ships Ogg files, hence "oga" and "ogg".
    static const QStringList accepted{QStringLiteral("aiff"), QStringLiteral("aif"), QStringLiteral("wav"),
                                      QStringLiteral("mp3"),  QStringLiteral("m4a"), QStringLiteral("oga"),
                                      QStringLiteral("ogg")};
    // Expects a lower-case suffix without the dot; the caller converts it.
    return accepted.contains(suffix);
}

SystemSoundManager::SystemSoundManager(SoundPlayer& player, Defaults& defaults, Clock& clock, QStringList folders,
                                       QObject* parent)
    : QObject(parent),
      player_(player),
      defaults_(defaults),
      clock_(clock),
      folders_(std::move(folders)),
      soundCache_(std::make_shared<Registry>(player)) {
    // Loading starts at once, but completion is announced later through the clock, which leaves
    // the creator time to connect to the signal.
    loadAvailableSounds();
}

SystemSoundManager::~SystemSoundManager() {
    // Has to come first: measuring tasks use a plain pointer to the player, and a scan may still
    // be adding identifiers that the loop below must dispose of.
    workers_.waitForDone();
    // The handler captures `this` and must not fire during the rest of the teardown.
    if (audioPlayer_) audioPlayer_->setFinishedHandler(nullptr);
    std::lock_guard<std::mutex> lock(soundCache_->mutex);
    for (const quint32 id : std::as_const(soundCache_->ids)) player_.disposeSound(id);
}

SystemSoundManager& SystemSoundManager::shared() {
    // Allocated once and not deleted here, so the shared instance does not go through the
    // destructor at exit.
    static SystemSoundManager* instance = new SystemSoundManager(
        *Platform::shared().soundPlayer, *Platform::shared().defaults, *Platform::shared().clock, standardFolders());
    return *instance;
}

void SystemSoundManager::loadAvailableSounds() {
    if (std::optional<QList<SystemSound>> cached = loadFromCache()) {
        Log::line(QStringLiteral("🔔 SystemSoundManager: Loaded %1 sounds from cache").arg(cached->size()));
        availableSounds_ = std::move(*cached);
        // Cached entries are measured again too, since a file can still exist and no longer be
        // playable.
        calculateDurationsInBackground();
        return;
    }
    Log::line(QStringLiteral("🔔 SystemSoundManager: Cache miss, scanning directories..."));
    QPointer<SystemSoundManager> self(this);
    const QStringList folders = folders_;
    // The task owns copies of the folder list and the registry pointer, so the scan reads no
    // member of the manager.
    workers_.start([registry = soundCache_, self, folders]() mutable {
        QList<SystemSound> found;
        for (const QString& folder : folders) scanSoundDirectory(*registry, folder, found);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self = std::move(self), found = std::move(found)] {
                if (!self) return;
                self->mergeSounds(found);
                Log::line(QStringLiteral("🔔 SystemSoundManager: Scan complete. Candidates: %1")
                              .arg(self->availableSounds_.size()));
                // Saved before the durations are known, so the cache also holds candidates that
                // measuring will remove; they are measured anew at each load.
                self->saveToCache(self->availableSounds_);
                self->calculateDurationsInBackground();
            },
            Qt::QueuedConnection);
    });
}

void SystemSoundManager::scanSoundDirectory(Registry& registry, const QString& folder, QList<SystemSound>& sounds) {
    const QFileInfo info(folder);
    // A folder that does not exist is normal, for instance a user without own sounds, and is
    // skipped without a log line. One that exists but cannot be listed is logged.
    if (!info.exists()) return;
    QDir dir(folder);
    if (!info.isDir() || !info.isReadable()) {
        Log::line(QStringLiteral("🔔 Error scanning sound directory ") + folder +
                  QStringLiteral(": the folder cannot be listed"));
        return;
    }
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                            QDir::Unsorted);
    for (const QString& name : names) {
        const QString path = folder + name;
        if (!isAcceptedExtension(QFileInfo(path).suffix().toLower())) continue;
        if (const std::optional<quint32> id = createSystemSoundFromFile(registry, path)) sounds.append({*id, name, path});
    }
}

std::optional<quint32> SystemSoundManager::createSystemSoundFromFile(Registry& registry, const QString& path) {
    // Held across the registration as well, so two callers cannot register the same path twice. A
    // failure is not remembered and is tried again at the next request.
    std::lock_guard<std::mutex> lock(registry.mutex);
    if (const auto it = registry.ids.constFind(path); it != registry.ids.constEnd()) return *it;
    const std::optional<quint32> id = registry.player.registerSound(path);
    if (id) registry.ids.insert(path, *id);
    return id;
}

void SystemSoundManager::mergeSounds(const QList<SystemSound>& sounds) {
    QSet<QString> seen;
    // Titles are compared without case: "my_alert.wav" and "My_Alert.ogg" both yield "my alert",
    // and only the first stays. Sounds already in the list come before all new ones.
    for (const SystemSound& s : std::as_const(availableSounds_)) seen.insert(s.displayName().toLower());
    for (const SystemSound& s : sounds) {
        const QString key = s.displayName().toLower();
        if (seen.contains(key)) continue;
        availableSounds_.append(s);
        seen.insert(key);
    }
    QList<std::pair<QList<uint>, SystemSound>> keyed;
    keyed.reserve(availableSounds_.size());
    // Each key is computed once rather than at every comparison. Composing the text first makes an
    // accented letter sort alike whether it is stored as one code point or two; the order does not
    // depend on the locale, so "Zoo" precedes "Élan".
    for (const SystemSound& s : std::as_const(availableSounds_)) keyed.append({sortKey(s.displayName()), s});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end());
    });
    availableSounds_.clear();
    for (auto& entry : keyed) availableSounds_.append(std::move(entry.second));
}

void SystemSoundManager::calculateDurationsInBackground() {
    QPointer<SystemSoundManager> self(this);
    for (const SystemSound& sound : std::as_const(availableSounds_)) {
        // Captures a copy of the sound, because the list may change while the task waits, and the
        // player's address, which the destructor protects by waiting for the workers.
        workers_.start([self, sound, player = &player_] {
            const std::optional<double> seconds = player->measureDuration(sound.path);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, id = sound.id, seconds] {
                    if (!self) return;
                    // No duration, zero and a negative one all count as unplayable and remove the
                    // sound.
                    if (seconds && *seconds > 0) {
                        self->durationCache_.insert(id, *seconds);
                    } else {
                        self->removeSounds(id);
                    }
                },
                Qt::QueuedConnection);
        });
    }
    // The announcement follows a fixed delay, not the last measurement; a result that arrives
    // later still changes the list.
    clock_.singleShot(kValidationDelayMs, this, [this] {
        Log::line(QStringLiteral("🔔 SystemSoundManager: Validation complete. Valid sounds: %1")
                      .arg(availableSounds_.size()));
        NotificationCenter::shared().post(kFinishedLoadingNotification);
        emit soundsDidFinishLoading();
    });
}

void SystemSoundManager::removeSounds(quint32 id) {
    availableSounds_.removeIf([id](const SystemSound& s) { return s.id == id; });
}

std::optional<SystemSound> SystemSoundManager::getSoundByName(const QString& name) const {
    for (const SystemSound& s : availableSounds_)
        if (s.displayName() == name) return s;
    return std::nullopt;
}

std::optional<SystemSound> SystemSoundManager::getSoundByID(quint32 id) const {
    for (const SystemSound& s : availableSounds_)
        if (s.id == id) return s;
    return std::nullopt;
}

void SystemSoundManager::playSound(quint32 id, bool forceAVAudioPlayer, std::function<void()> completion,
                                   std::function<void()> started) {
    if (!completion) completion = [] {};
    if (const std::optional<SystemSound> sound = getSoundByID(id)) {
        // Both callbacks are passed as copies, because a failed attempt must leave `completion`
        // usable for the fallback below.
        if (playSoundFile(sound->path, completion, started)) return;
    }
    if (forceAVAudioPlayer) {
        if (const std::optional<SystemSound> sound = getSoundByID(id)) {
            if (playSoundFile(sound->path, completion, started)) return;
        }
    }
    Log::line(QStringLiteral("🔔 Fallback: Playing system sound ID %1").arg(id));
    player_.playSystemSound(id, std::move(completion));
}

bool SystemSoundManager::playSoundFile(const QString& path, std::function<void()> completion,
                                       std::function<void()> started) {
    // A sound still playing is cut off and its completion called before the new file is opened, so
    // whoever waits for it is not left hanging.
    if (audioPlayer_ && audioPlayer_->isPlaying()) {
        audioPlayer_->stop();
        if (currentCompletion_) currentCompletion_();
    }
    QString error;
    std::unique_ptr<SoundPlayer::FilePlayer> player = player_.openFile(path, &error);
    if (!player) {
        Log::line(QStringLiteral("❌ AVAudioPlayer failed to load ") + path + QStringLiteral(": ") + error);
        return false;
    }
    // Detaches the old player before it is replaced. A late finish from it would otherwise reach
    // audioPlayerDidFinishPlaying and consume the completion of the new sound.
    if (audioPlayer_) {
        audioPlayer_->setFinishedHandler(nullptr);
        audioPlayer_->setStartedHandler(nullptr);
    }
    audioPlayer_ = std::move(player);
    audioPlayer_->setFinishedHandler([this](bool) { audioPlayerDidFinishPlaying(); });
    audioPlayer_->setStartedHandler(std::move(started));
    audioPlayer_->setVolume(1.0f);
    // Stored before play(), so that a finish reported during that call already finds it.
    currentCompletion_ = std::move(completion);
    Log::line(QStringLiteral("🔔 AVAudioPlayer: Playing ") + QFileInfo(path).fileName());
    return audioPlayer_->play();
}

void SystemSoundManager::audioPlayerDidFinishPlaying() {
    // Emptied before the call: a completion that starts another sound stores a new one here, which
    // clearing afterwards would erase.
    if (auto completion = std::exchange(currentCompletion_, nullptr)) completion();
}

void SystemSoundManager::saveToCache(const QList<SystemSound>& sounds) {
    QVariantList array;
    for (const SystemSound& s : sounds) {
        // The identifier is widened to 64 bits with sign, which holds every 32-bit value; storedID
        // narrows it again on loading.
        array.append(QVariantMap{{QStringLiteral("id"), static_cast<qint64>(s.id)},
                                 {QStringLiteral("name"), s.name},
                                 {QStringLiteral("path"), s.path}});
    }
    defaults_.set(kSoundCacheKey, array);
    defaults_.set(kCacheVersionKey, kCurrentCacheVersion);
    Log::line(QStringLiteral("💾 SystemSoundManager: Cached %1 sounds").arg(sounds.size()));
}

// Returning none makes loadAvailableSounds scan the folders. A wrong version, a malformed array, a
// missing file and an empty result all lead there, while an entry with an unusable field is merely
// skipped.
std::optional<QList<SystemSound>> SystemSoundManager::loadFromCache() {
    const std::optional<QString> version = defaults_.stringValue(kCacheVersionKey);
    if (!version || *version != kCurrentCacheVersion) {
        Log::line(QStringLiteral("🔔 SystemSoundManager: Cache version mismatch, invalidating"));
        return std::nullopt;
    }
    const std::optional<QVariantList> array = defaults_.arrayValue(kSoundCacheKey);
    if (!array) return std::nullopt;
    for (const QVariant& item : *array)
        if (item.metaType().id() != QMetaType::QVariantMap) return std::nullopt;

    QList<SystemSound> sounds;
    for (const QVariant& item : *array) {
        const QVariantMap entry = item.toMap();
        const QVariant id = entry.value(QStringLiteral("id"));
        const QVariant name = entry.value(QStringLiteral("name"));
        const QVariant path = entry.value(QStringLiteral("path"));
        // An identifier that is not whole or lies outside 32 unsigned bits names no sound: skip the entry.
        const std::optional<quint32> value = SystemSound::storedID(id);
        if (!value || name.metaType().id() != QMetaType::QString || path.metaType().id() != QMetaType::QString)
            continue;
        // One missing file discards the whole cache rather than that entry, since the folders have
        // evidently changed since it was written.
        if (!QFileInfo::exists(path.toString())) {
            Log::line(QStringLiteral("⚠️ SystemSoundManager: Cached sound missing: ") + path.toString());
            return std::nullopt;
        }
        sounds.append({*value, name.toString(), path.toString()});
    }
    // An empty list counts as a miss; accepting it would leave the catalogue empty at every start
    // without another scan.
    if (sounds.isEmpty()) return std::nullopt;
    return sounds;
}
