/*
 * Replaces the system voice and the cloud audio player with fakes that write to string logs what
 * they were asked to do. Nothing ends by itself: a test calls finish() to end an utterance or a
 * playback, and deliverVoices() to let a late voice list arrive. Players come from the function
 * returned by AudioPlayers::opener() and take themselves off its list when destroyed, so the
 * AudioPlayers object must outlive them.
 */
#pragma once
#include "platform/SoundPlayer.h"
#include "platform/SpeechSynthesizer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

// A system voice with a voice list: records what it was asked to say and with which voice.
// With `arrivesLater` the list comes as the real one does: asked for (listVoices), it is
// there only once the test calls deliverVoices().
class VoiceListSynthesizer final : public SpeechSynthesizer {
public:
    void speak(const QString& text) override { speakWith(text, {}); }
    void speakWith(const QString& text, const QString& voiceId) override {
        // Text "Hi" with voice "x" logs "speak Hi as x"; with an empty id it logs just "speak Hi".
        log << QStringLiteral("speak ") + text + (voiceId.isEmpty() ? QString() : QStringLiteral(" as ") + voiceId);
        speaking = true;
    }
    void stop() override {
        log << QStringLiteral("stop");
        speaking = false;
    }
    bool isSpeaking() const override { return speaking; }
    QList<Voice> voices() override { return voicesListed() ? list : QList<Voice>(); }
    bool voicesListed() const override { return !arrivesLater || delivered; }
    // `ready` never runs inside this call: it is queued on the context, or kept until
    // deliverVoices(). Requests are counted even when the list is already there.
    void listVoices(QObject* context, std::function<void()> ready) override {
        ++listRequests;
        if (voicesListed()) {
            QMetaObject::invokeMethod(context, std::move(ready), Qt::QueuedConnection);
            return;
        }
        waiting.append({context, std::move(ready)});
    }
    void deliverVoices() {
        delivered = true;
        // Emptying the list first means each callback is posted once, even if deliverVoices() is
        // called again. A context destroyed while waiting has turned its QPointer null and is
        // skipped.
        for (const auto& w : std::exchange(waiting, {}))
            if (w.first) QMetaObject::invokeMethod(w.first, w.second, Qt::QueuedConnection);
    }
    void setFinishedHandler(std::function<void()> handler) override { finished = std::move(handler); }
    // Ends the utterance by itself.
    void finish() {
        // Cleared before the handler runs, so a handler that asks isSpeaking() gets false. stop()
        // clears it too but does not call the handler.
        speaking = false;
        if (finished) finished();
    }

    QList<Voice> list;
    bool arrivesLater = false;
    bool delivered = false;
    int listRequests = 0;
    QList<QPair<QPointer<QObject>, std::function<void()>>> waiting;
    QStringList log;
    bool speaking = false;
    std::function<void()> finished;
};

// Cloud audio players handed out by the read-back; each remembers its bytes.
struct AudioPlayers {
    class Player final : public SoundPlayer::FilePlayer {
    public:
        Player(AudioPlayers& owner, QByteArray data) : owner_(owner), data(std::move(data)) {}
        ~Player() override { owner_.alive.removeAll(this); }
        void setVolume(float) override {}
        bool play() override {
            playing = true;
            owner_.log << QStringLiteral("play ") + QString::fromUtf8(data);
            // Starting always succeeds; a playback failure is simulated afterwards with
            // finish(false).
            return true;
        }
        void stop() override {
            playing = false;
            owner_.log << QStringLiteral("stop ") + QString::fromUtf8(data);
        }
        bool isPlaying() const override { return playing; }
        void setFinishedHandler(std::function<void(bool)> handler) override { finished = std::move(handler); }
        void finish(bool ok) {
            playing = false;
            if (finished) finished(ok);
        }
        AudioPlayers& owner_;
        QByteArray data;
        bool playing = false;
        std::function<void(bool)> finished;
    };

    // The caller owns the player it gets, while `alive` keeps a plain pointer that the player's
    // destructor removes. The returned function captures `this`, and it leaves the error string
    // untouched.
    std::function<std::unique_ptr<SoundPlayer::FilePlayer>(const QByteArray&, QString*)> opener() {
        return [this](const QByteArray& data, QString*) -> std::unique_ptr<SoundPlayer::FilePlayer> {
            auto p = std::make_unique<Player>(*this, data);
            alive << p.get();
            return p;
        };
    }
    Player* last() const { return alive.isEmpty() ? nullptr : alive.last(); }

    QList<Player*> alive;
    QStringList log;
};
