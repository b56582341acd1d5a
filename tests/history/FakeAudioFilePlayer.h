/*
 * Stands in for a real player by working out positions from the test's clock. Opening a file makes
 * a Session that enters itself as the open one and takes itself out again when destroyed, which is
 * how the player can count it or fail it. Starting or seeking sets one timer for the end of the
 * file, and advancing the clock past it runs the finished handler. The player must outlive its
 * sessions, because their destructor still reads it.
 */
#pragma once
// A file player in virtual time: a file plays for the duration the test gives it,
// its position follows the clock, and it can fail at once or later.
#include "platform/AudioFilePlayer.h"
#include "platform/Clock.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <algorithm>
#include <memory>

class FakeAudioFilePlayer final : public AudioFilePlayer {
public:
    explicit FakeAudioFilePlayer(Clock& clock) : clock_(clock) {}

    // Seconds the file plays; a file not given here cannot be opened.
    void setDuration(const QString& path, double seconds) { durations_.insert(path, seconds); }
    // The open playback fails now, as a player reports a late error.
    void failOpenPlayback(const QString& error) {
        // Only the handler runs here. The session goes on playing until whoever receives the error
        // stops or destroys it.
        if (open_ && open_->error) open_->error(error);
    }

    std::unique_ptr<Playback> open(const QString& path, QString* error) override {
        // Noted before the check, so a file that fails to open is listed too.
        opened << path;
        if (!durations_.contains(path)) {
            *error = QStringLiteral("cannot open");
            return nullptr;
        }
        auto playback = std::make_unique<Session>(clock_, durations_.value(path), this);
        return playback;
    }

    QStringList opened;
    int playing() const { return open_ && open_->isPlaying() ? 1 : 0; }

private:
    struct Session final : Playback {
        Session(Clock& c, double d, FakeAudioFilePlayer* owner) : clock(c), durationSeconds(d), owner(owner) {
            owner->open_ = this;
        }
        ~Session() override {
            clock.cancel(endTimer);
            // A newer session may have taken the place already, and destroying the older one must
            // not remove it.
            if (owner->open_ == this) owner->open_ = nullptr;
        }
        void play() override {
            startedAtMs = clock.monotonicMs();
            playing = true;
            schedule();
        }
        void stop() override {
            // The position has to be read while playing is still true; afterwards currentTime()
            // would return the old offset.
            offset = currentTime();
            playing = false;
            clock.cancel(endTimer);
        }
        bool isPlaying() const override { return playing; }
        double currentTime() const override {
            if (!playing) return offset;
            return std::min(durationSeconds, offset + double(clock.monotonicMs() - startedAtMs) / 1000.0);
        }
        void setCurrentTime(double seconds) override {
            offset = seconds;
            // The start moves together with the offset, or the time already played would be
            // counted a second time.
            startedAtMs = clock.monotonicMs();
            if (playing) schedule();
        }
        double duration() const override { return durationSeconds; }
        void setFinishedHandler(std::function<void()> h) override { finished = std::move(h); }
        void setErrorHandler(std::function<void(const QString&)> h) override { error = std::move(h); }

        void schedule() {
            clock.cancel(endTimer);
            // Rounded to the nearest millisecond: 10 s with an offset of 2.5 leaves 7500. An
            // offset past the end gives 0 rather than a negative wait.
            const auto left = static_cast<std::int64_t>(std::max(0.0, durationSeconds - offset) * 1000.0 + 0.5);
            endTimer = clock.singleShot(left, &context, [this] {
                // The state is settled before the handler runs, so a handler that asks sees a
                // stopped playback at its full duration.
                playing = false;
                offset = durationSeconds;
                if (finished) finished();
            });
        }

        Clock& clock;
        double durationSeconds;
        FakeAudioFilePlayer* owner;
        QObject context;
        std::int64_t startedAtMs = 0;
        double offset = 0;
        bool playing = false;
        Clock::TimerId endTimer = Clock::kNoTimer;
        std::function<void()> finished;
        std::function<void(const QString&)> error;
    };

    Clock& clock_;
    QHash<QString, double> durations_;
    Session* open_ = nullptr;
};
