/*
 * Plays no audio: calls append lines to shared logs under the owner's mutex, and test controls
 * decide the answers. openFile() hands out a Player that keeps a reference to the fake, so the
 * fake has to outlive its players. play() makes a Player the current one, and startCurrentFile()
 * and finishCurrentFile() then drive that Player's handlers from the test. Handlers and
 * completions run after the mutex is released, because they may call back into the fake and
 * std::mutex is not recursive.
 */
#include "support/FakeSoundPlayer.h"

#include <QFileInfo>

class FakeSoundPlayer::Player final : public SoundPlayer::FilePlayer {
public:
    Player(FakeSoundPlayer& owner, QString path) : owner_(owner), path_(std::move(path)) {
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        ++owner_.openPlayers_;
    }
    ~Player() override {
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        --owner_.openPlayers_;
        // A later player may have taken over: if A plays, then B plays, destroying A must leave
        // current_ on B. Clearing it for the current player keeps the test controls from reaching
        // a destroyed object.
        if (owner_.current_ == this) owner_.current_ = nullptr;
    }
    void setVolume(float volume) override { volume_ = volume; }
    bool play() override {
        bool instantly;
        {
            std::lock_guard<std::mutex> lock(owner_.mutex_);
            const QString name = QFileInfo(path_).fileName();
            owner_.log_ << QStringLiteral("play ") + name;
            owner_.played_ << QStringLiteral("file ") + name;
            owner_.lastFileVolume_ = volume_;
            owner_.current_ = this;
            playing_ = true;
            instantly = owner_.instantly_;
        }
        if (instantly) {
            start();
            finish();
        }
        return true;
    }
    void stop() override {
        std::lock_guard<std::mutex> lock(owner_.mutex_);
        owner_.log_ << QStringLiteral("stop ") + QFileInfo(path_).fileName();
        playing_ = false;
    }
    bool isPlaying() const override { return playing_; }
    void setFinishedHandler(std::function<void(bool)> handler) override { finished_ = std::move(handler); }
    void setStartedHandler(std::function<void()> handler) override { started_ = std::move(handler); }
    // Reports nothing before play() or after stop(), since playing_ is false then.
    void start() {
        if (playing_ && started_) started_();
    }
    void finish() {
        // Cleared before the handler runs, so a handler asking isPlaying() gets false.
        playing_ = false;
        if (finished_) finished_(true);
    }

private:
    FakeSoundPlayer& owner_;
    QString path_;
    float volume_ = -1.0f;  // never set
    bool playing_ = false;
    std::function<void(bool)> finished_;
    std::function<void()> started_;
};

// The attempt is logged before the checks, so refused paths and missing files show up too. A path
// keeps its id: the first gets 5000, a second path 5001, and registering the first again gives
// 5000. Disposing does not remove the entry.
std::optional<quint32> FakeSoundPlayer::registerSound(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << QStringLiteral("register ") + path;
    if (refused_.contains(path) || !QFileInfo::exists(path)) return std::nullopt;
    if (const auto it = ids_.constFind(path); it != ids_.constEnd()) return *it;
    const quint32 id = nextID_++;
    ids_.insert(path, id);
    return id;
}

void FakeSoundPlayer::disposeSound(quint32 id) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_ << QStringLiteral("dispose %1").arg(id);
}

void FakeSoundPlayer::playSystemSound(quint32 id, std::function<void()> completion) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_ << QStringLiteral("system %1").arg(id);
        played_ << QStringLiteral("system %1").arg(id);
    }
    // The sound counts as over at once: completion runs on the caller's thread before this
    // returns.
    if (completion) completion();
}

std::unique_ptr<SoundPlayer::FilePlayer> FakeSoundPlayer::openFile(const QString& path, QString* error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_ << QStringLiteral("open ") + path;
        if (failing_.contains(path) || !QFileInfo::exists(path)) {
            if (error) *error = QStringLiteral("The file could not be opened.");
            return nullptr;
        }
    }
    // The locked block has ended by now because the Player constructor locks the same mutex.
    return std::make_unique<Player>(*this, path);
}

std::optional<double> FakeSoundPlayer::measureDuration(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A stored nullopt is returned as a failed probe, while a path with no entry gets the default
    // 0.25; whether the file exists is not checked.
    if (const auto it = durations_.constFind(path); it != durations_.constEnd()) return *it;
    return kDefaultDuration;
}

void FakeSoundPlayer::refuseRegistration(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_.insert(path);
}

void FakeSoundPlayer::failToOpen(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    failing_.insert(path);
}

void FakeSoundPlayer::setDuration(const QString& path, std::optional<double> seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    durations_.insert(path, seconds);
}

void FakeSoundPlayer::finishCurrentFile() {
    Player* player;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        player = current_;
    }
    if (player) player->finish();
}

void FakeSoundPlayer::startCurrentFile() {
    Player* player;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        player = current_;
    }
    if (player) player->start();
}

void FakeSoundPlayer::setPlaysInstantly(bool instantly) {
    std::lock_guard<std::mutex> lock(mutex_);
    instantly_ = instantly;
}

QStringList FakeSoundPlayer::log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

QStringList FakeSoundPlayer::played() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return played_;
}

void FakeSoundPlayer::clearLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    played_.clear();
}

int FakeSoundPlayer::openPlayers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openPlayers_;
}

float FakeSoundPlayer::lastFileVolume() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastFileVolume_;
}
