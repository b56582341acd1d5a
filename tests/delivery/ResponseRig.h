/*
 * Runs a real ResponseProcessor against fakes and writes what it delivers into one ordered list of
 * strings. The constructor prepares settings and sound files, wires each dependency to a lambda or
 * a fake, and only then builds the processor. A test may set `dictionary`, `actionResult` and the
 * defaults afterwards, calls process(), then settle(), and compares `events`. Sounds of the fake
 * player are kept apart from that list and are joined to it on request.
 */
#pragma once
#include "delivery/ResponseProcessor.h"
#include "notify/NotificationService.h"
#include "platform/SpeechSynthesizer.h"
#include "recording/SystemSoundManager.h"
#include "screen/HighlightWindow.h"
#include "screen/ScreenIntelligenceService.h"
#include "screen/TextRecognitionService.h"
#include "speech/SpeechSynthesisService.h"
#include "support/EventDrain.h"
#include "support/FakeScreen.h"
#include "support/FakeSoundPlayer.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// A result router with every collaborator faked, recording what reached the
// user, in order: "speak <t>", "paste <t>", "mark", "action <t>",
// "notify <title>|<text>|<action>", "sound <name>".
class ResponseRig {
public:
    // Records spoken texts into the rig's event list.
    class Voice final : public SpeechSynthesizer {
    public:
        explicit Voice(QStringList& events) : events_(events) {}
        void speak(const QString& text) override { events_ << QStringLiteral("speak ") + text; }
        void stop() override {}
        bool isSpeaking() const override { return false; }

    private:
        QStringList& events_;
    };

    ResponseRig() {
        // Switched on so that notifications come out through the notificationRequested signal,
        // which is recorded below.
        env.defaults->set(NotificationService::kCustomNotificationsKey, true);
        // The files are empty; their length comes from the fake player, which is told 0.3 for each
        // path. Both must be in place before the sound manager is built on this folder, since the
        // wait below looks for three cached durations.
        for (const char* file : {"Purr.wav", "Bottle.wav", "Glass.wav"}) {
            const QString name = QString::fromLatin1(file);
            if (!QFile(soundDir.path() + QLatin1Char('/') + name).open(QIODevice::WriteOnly))
                QTest::qFail("cannot create a sound file", __FILE__, __LINE__);
            player.setDuration(soundDir.path() + QLatin1Char('/') + name, 0.3);
        }
        sounds = std::make_unique<SystemSoundManager>(player, *env.defaults, env.clock,
                                                      QStringList{soundDir.path() + QLatin1Char('/')});
        (void)QTest::qWaitFor([&] { return sounds->durationCache().size() == 3; }, 5000);

        ResponseProcessor::Dependencies d;
        d.defaults = env.defaults.get();
        // `dictionary` is looked up at each call, so a test can set it after the rig is built;
        // left unset, the text passes through unchanged.
        d.processText = [this](const QString& t) { return dictionary ? dictionary(t) : t; };
        d.paste = [this](const QString& t) { events << QStringLiteral("paste ") + t; };
        d.markTextPasted = [this] { events << QStringLiteral("mark"); };
        // Records the text and answers with whatever the test put into `actionResult`, without
        // looking at the text.
        d.detectAndExecuteAction = [this](const QString& t) {
            events << QStringLiteral("action ") + t;
            return actionResult;
        };
        // Goes into `events` as "success sound", unlike the sounds of the fake player, which only
        // the two methods below report.
        d.playDictationSuccess = [this] { events << QStringLiteral("success sound"); };
        d.speech = &speech;
        d.notifications = &notifications;
        d.screenCapture = &screen;
        d.recognition = &recognition;
        d.highlights = &highlights;
        d.sounds = sounds.get();
        processor = std::make_unique<ResponseProcessor>(d);
        // Connected without a context object, so the lambda lives as long as `notifications`; that
        // member is declared after `events` and is destroyed before it.
        QObject::connect(&notifications, &NotificationService::notificationRequested,
                         [this](const QString& title, const QString& text, const QString& action) {
                             events << QStringLiteral("notify %1|%2|%3").arg(title, text, action);
                         });
    }

    // Lets queued work (the screen task, recognition results, notifications) run.
    void settle() {
        // Pool tasks can post events and events can start pool tasks, so both are emptied in turn.
        // The cap of 100 rounds turns endless work into a test failure instead of a hang.
        for (int round = 0; round < 100; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            const bool idle = testing_support::drainPostedEvents();
            // The second look at the pool catches a task started while the events were being
            // drained.
            if (idle && QThreadPool::globalInstance()->waitForDone(0)) return;
        }
        QTest::qFail("queued work never settled", __FILE__, __LINE__);
    }

    // Events with the sounds played since the start appended in play order.
    QStringList eventsWithSounds() const {
        // The sounds come last whatever the real timing was, so the result does not tell whether a
        // sound preceded a paste.
        QStringList all = events;
        // Drops the first word of the entry, then folder and extension: a rest of
        // "/tmp/x/Purr.wav" becomes "sound Purr".
        for (const QString& p : player.played()) all << QStringLiteral("sound ") + QFileInfo(p.section(' ', 1)).baseName();
        return all;
    }
    QStringList soundsPlayed() const {
        QStringList names;
        for (const QString& p : player.played()) names << QFileInfo(p.section(' ', 1)).baseName();
        return names;
    }

    TestEnvironment env;
    LogCapture logs;
    QStringList events;
    // Holds a reference to `events`, so it must stay below it; the services that follow likewise
    // point at members declared above them.
    Voice voice{events};
    SpeechSynthesisService speech{&voice, env.defaults.get()};
    NotificationService notifications{env.defaults.get()};
    FakeScreenCapture screen;
    FakeTextRecognizer recognizer;
    TextRecognitionService recognition{&recognizer};
    ScreenIntelligenceService highlights;
    QTemporaryDir soundDir;
    FakeSoundPlayer player;
    std::unique_ptr<SystemSoundManager> sounds;
    std::function<QString(const QString&)> dictionary;
    ResponseProcessor::ActionResult actionResult;
    // Declared last and so destroyed first, while everything its dependencies point to still
    // exists.
    std::unique_ptr<ResponseProcessor> processor;
};

// Without a mode the field stays unset, which is not the same as an empty mode string.
inline TranscriptionResponse reply(const QString& message, std::optional<QString> mode = std::nullopt) {
    TranscriptionResponse r;
    r.message = message;
    r.mode = std::move(mode);
    return r;
}
