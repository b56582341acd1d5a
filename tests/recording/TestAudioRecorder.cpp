// Whole dictations through the recorder: scripted sound in, real HTTP to the
// stand-in service, virtual time.
#include "overlay/HorizontalWaveformWindow.h"
#include "recording/RecorderRig.h"
#include "support/DecodedAudio.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QMutex>
#include <QTest>
#include <QThread>

namespace {
// Counts whole-line matches, so a log line that merely begins with the text adds nothing. The
// list's size type is cast to int to let QCOMPARE take a plain literal beside it.
int count(const QStringList& lines, const QString& line) { return static_cast<int>(lines.count(line)); }
// Matches on the prefix, so a line with a trailing path or number is still found. Returns the
// first match, or -1 when there is none; callers compare these positions to check the order of log
// lines.
int indexOf(const QStringList& lines, const QString& prefix) {
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith(prefix)) return i;
    return -1;
}
}  // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. Every test builds its own RecorderRig, so
// settings, history, files and log lines do not carry over. The usual path is begin(), scripted
// speech, stopRecording(), then finish(), after which uploads, history, files, volume and log are
// compared. The scripted clock moves only when a test moves it, while the HTTP and file work take
// real time.
class TestAudioRecorder : public QObject {
    Q_OBJECT

private slots:
    // Follows one default dictation from press to result and checks it at two points: the history
    // item as first listed, caught by a signal handler, and the same item after finish(). The uid
    // copied from the first is what ties the upload to the item.
    void dictationUploadsTheM4aAndCompletesTheItem() {
        RecorderRig rig;
        // Attached before begin() so that the change to recording is counted too; the last check
        // of this test expects at least three changes.
        QSignalSpy session(&rig.sessionStates, &SessionStateManager::currentStateChanged);
        rig.begin();
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::recording);
        QVERIFY(rig.output.currentVolume() < 0.01f);  // muted while recording
        // The recogniser is scripted, so its report of speech has to be sent by hand, separately
        // from the sound that speak() supplies.
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(1.5);
        // The item as it was first listed, and each state shown: on a quick machine the
        // stand-in's answer may already have come by the time the stop has settled.
        std::optional<TranscriptionHistoryItem> listed;
        QList<SessionState::Kind> shown;
        // Context object for both connections. It is declared after the variables the lambdas
        // capture by reference, so it is destroyed first and takes the connections with it before
        // those variables go.
        QObject watch;
        QObject::connect(rig.history.get(), &TranscriptionHistoryManager::itemsChanged, &watch, [&] {
            // Keeps the first listing only. The signal comes again when the item completes, and
            // without the guard the pending state would be overwritten by the completed one.
            if (!listed && !rig.history->items().isEmpty()) listed = rig.history->items().first();
        });
        QObject::connect(&rig.sessionStates, &SessionStateManager::currentStateChanged, &watch,
                         [&] { shown << rig.sessionStates.currentState().kind(); });
        rig.recorder->stopRecording();
        rig.settle();
        QCOMPARE(rig.history->items().size(), 1);
        QVERIFY(listed);
        // A copy, because the item in the history changes once the reply is handled; its uid and
        // file path are still needed after that.
        const TranscriptionHistoryItem pending = *listed;
        QCOMPARE(pending.status, HistoryItemStatus::pending);
        QCOMPARE(pending.text, QStringLiteral("[Processing...]"));
        // "recording-", the UUID in capitals, "_", the seconds since 1970 with a fraction, ".wav",
        // in the recordings folder. The rig's clock starts at 2026-01-01 09:00 UTC.
        const QString wavPath = pending.audioFilePath.value_or(QString());
        QCOMPARE(QFileInfo(wavPath).absolutePath(), QFileInfo(rig.recordings->recordingsDirectory()).absoluteFilePath());
        static const QRegularExpression name(QStringLiteral(
            "^recording-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}_(\\d+\\.\\d+)\\.wav$"));
        const QRegularExpressionMatch named = name.match(QFileInfo(wavPath).fileName());
        QVERIFY2(named.hasMatch(), qPrintable(wavPath));
        const double seconds = named.captured(1).toDouble();
        // Midnight UTC on that day is 1767225600, and nine hours add 32400, which gives
        // 1767258000. The 60 seconds of room cover the virtual time that passes before the file is
        // named, while still ruling out the real clock.
        QVERIFY2(seconds >= 1767258000.0 && seconds < 1767258000.0 + 60, qPrintable(wavPath));
        QVERIFY(shown.contains(SessionState::Kind::processing));

        QVERIFY(rig.finish());
        QCOMPARE(rig.uploads().size(), 1);
        const auto upload = rig.uploads().first();
        const auto audio = upload.part("audio");
        QVERIFY(audio);
        // An MP4 container opens with a four-byte box size and then the box type, so "ftyp" sits
        // at offset 4. A WAV has its RIFF length in those bytes.
        QCOMPARE(audio->data.mid(4, 4), QByteArray("ftyp"));  // the M4A, not the WAV
        QVERIFY(audio->data.size() > 1000);
        QCOMPARE(upload.part("local_uid")->data, pending.uid.toUtf8());
        QCOMPARE(upload.part("mode")->data, QByteArray("transcription"));
        QCOMPARE(upload.part("application_name")->data, QByteArray("Text Editor"));
        // The plain mode sends the application's name but neither the selected text nor the window
        // id; contextByMode covers the modes that do send them.
        QVERIFY(!upload.part("context"));
        QVERIFY(!upload.part("application_window_id"));

        const TranscriptionHistoryItem done = rig.history->items().first();
        QCOMPARE(done.status, HistoryItemStatus::completed);
        QCOMPARE(done.text, QStringLiteral("Stand-in transcription"));
        QCOMPARE(rig.results, QStringList{QStringLiteral("Stand-in transcription")});
        QCOMPARE(rig.delivered.size(), 1);
        QVERIFY(rig.recordingFiles().isEmpty());  // WAV replaced, M4A deleted after success
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
        QVERIFY(!rig.hasStatusRequest(QStringLiteral("AudioRecorder")));
        QVERIFY(!rig.hasStatusRequest(QStringLiteral("TranscriptionService")));
        rig.run(1000);  // the fade-in
        // 0.6 is the output level the rig starts from, so the mute has to restore the earlier
        // level and not simply full volume.
        QCOMPARE(rig.output.currentVolume(), 0.6f);
        const QStringList log = rig.logs.lines();
        const int start = indexOf(log, QStringLiteral("🎙️ Beep complete"));
        const int stopSound = indexOf(log, QStringLiteral("🔊 AudioFeedback: Playing stop sound"));
        const int success = indexOf(log, QStringLiteral("🎵 Playing success sound (ID: 1054)"));
        QVERIFY(start >= 0 && success > start);
        // The stop sound may be absent, in which case indexOf gives -1 and the check passes. If it
        // was played, it has to come before the success sound.
        QVERIFY(stopSound < 0 || stopSound < success);
        QVERIFY(session.count() >= 3);  // recording, processing, idle
    }

    // Which context travels with the upload, and the history mode of each.
    void contextByMode_data() {
        // The column names and types have to match the QFETCH lines in contextByMode, since Qt
        // looks them up by name at run time and aborts on a mismatch.
        QTest::addColumn<ProcessingMode>("mode");
        QTest::addColumn<QByteArray>("wireMode");
        QTest::addColumn<bool>("sendsContext");
        QTest::addColumn<TranscriptionMode>("historyMode");
        QTest::newRow("transcribeOnly sends no selection even with text selected")
            << ProcessingMode::transcribeOnly << QByteArray("transcription") << false << TranscriptionMode::transcription;
        // The wire and the history use different words here: the service is told
        // "screen_intelligence", while the item is filed under processing. The two columns are
        // separate for this reason.
        QTest::newRow("screenIntelligence records processing, sends no selection")
            << ProcessingMode::screenIntelligence << QByteArray("screen_intelligence") << false
            << TranscriptionMode::processing;
        QTest::newRow("action sends selection and window")
            << ProcessingMode::action << QByteArray("action") << true << TranscriptionMode::action;
        // This mode travels as "processing", so it shares its history mode with screenIntelligence
        // but differs from it both on the wire and in sending the selection.
        QTest::newRow("detectIntent sends selection and window")
            << ProcessingMode::detectIntent << QByteArray("processing") << true << TranscriptionMode::processing;
    }
    // Runs the same short dictation in each mode with a counting fake for the selection reader,
    // then compares what was uploaded, what was filed, which closing sound was logged and how
    // often the selection was read.
    void contextByMode() {
        QFETCH(ProcessingMode, mode);
        QFETCH(QByteArray, wireMode);
        QFETCH(bool, sendsContext);
        QFETCH(TranscriptionMode, historyMode);
        RecorderRig rig;
        int captures = 0;
        // The fake answers at once, and with text only when it is given an application. "selected
        // words" in the upload therefore also shows that the target application was passed along.
        rig.selection.setCapture([&captures](const std::optional<RunningApplication>& app, auto done) {
            ++captures;
            done(app ? std::optional<QString>(QStringLiteral("selected words")) : std::nullopt);
        });
        rig.begin(mode);
        // A recognised word during the recording is what sets off the early capture in the modes
        // that send context. In the other two modes the same word must leave the counter at zero.
        rig.liveRecognizer.emitResult(QStringLiteral("hello"));
        rig.speak(1.0);
        // Lets the first report be handled completely before the second one is sent, so the second
        // really meets a capture that has already been started.
        rig.settle();
        // A later report finds the capture under way and starts no second one.
        rig.recorder->speechDetectionDidDetectSpeech(QStringLiteral("hello again"), KeyUsed());
        rig.settle();
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QCOMPARE(rig.history->items().first().mode, historyMode);
        QCOMPARE(rig.uploads().size(), 1);
        const auto upload = rig.uploads().first();
        QCOMPARE(upload.part("mode")->data, wireMode);
        // A missing part is read as empty bytes, which gives one comparison for both kinds of
        // mode. Whether a part is present at all is checked on the window id just after.
        const QByteArray context = upload.part("context") ? upload.part("context")->data : QByteArray();
        QCOMPARE(context, sendsContext ? QByteArray("selected words") : QByteArray());
        QCOMPARE(upload.part("application_window_id").has_value(), sendsContext);
        // An action's own outcome decides the closing sound; every other reply's dictation succeeded.
        const bool action = wireMode == "action";
        QCOMPARE(rig.logs.contains(QStringLiteral("🎵 Playing success sound (ID: 1054)")), !action);
        QCOMPARE(rig.logs.contains(QStringLiteral("⚡ AudioRecorder: Action result - the action's outcome plays the sound")),
                 action);
        if (sendsContext) {
            QCOMPARE(upload.part("application_window_id")->data, QByteArray("4242_77"));
            QCOMPARE(captures, 1);  // captured while speaking, not again after
            QVERIFY(rig.logs.contains(QStringLiteral("⚡️ Awaiting parallel context capture...")));
        } else {
            QCOMPARE(captures, 0);
        }
    }

    // Silence: nothing is uploaded, the file goes, the overlays say so.
    void silenceIsNotUploaded_data() {
        QTest::addColumn<bool>("detectionEnabled");
        QTest::addColumn<QString>("gateLine");
        // The two rows reach the same outcome through different deciders, and the gate line shows
        // which one spoke: the recogniser when detection is on, the measured level when it is off.
        QTest::newRow("detector on, it heard nothing")
            << true << QStringLiteral("🔇 Apple VAD said no speech. (Max RMS: 0.0000)");
        QTest::newRow("detection off, level never above the threshold")
            << false << QStringLiteral("🔇 Speech Detection OFF: No sound detected. Max RMS: 0.0000");
    }
    // Both rows must end with no upload, no file and an idle session. They differ in the history:
    // with detection on no item is left, with detection off one exists and is marked failed.
    void silenceIsNotUploaded() {
        QFETCH(bool, detectionEnabled);
        QFETCH(QString, gateLine);
        RecorderRig rig([&](Defaults& d) { d.set(QStringLiteral("SpeechDetectionEnabled"), detectionEnabled); });
        rig.begin();
        // Enough sound data to make a real file, so the dictation is dropped by the speech gate
        // and not by the check for very small files.
        rig.silence(1.5);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QVERIFY(rig.logs.contains(gateLine));
        QVERIFY(rig.logs.contains(QStringLiteral("🔇 No speech/sound detected - Skipping API call")));
        QVERIFY(rig.uploads().isEmpty());
        QVERIFY(rig.recordingFiles().isEmpty());
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
        QVERIFY(!rig.hasStatusRequest(QStringLiteral("TranscriptionService")));
        if (detectionEnabled) {
            QVERIFY(rig.history->items().isEmpty());
        } else {
            // Nothing will ever complete it, so it fails at once.
            QCOMPARE(rig.history->items().size(), 1);
            QCOMPARE(rig.history->items().first().status, HistoryItemStatus::failed);
            QCOMPARE(rig.history->items().first().errorMessage, std::optional<QString>(QStringLiteral("No Speech Detected")));
        }
    }

    // Without an on-device model for the language the level detector decides: speech
    // that starts softly and goes on loud is sent, not dropped as "no speech".
    void softStartWithoutARecogniserIsSent() {
        RecorderRig rig;
        // Has to be set before begin(), because the recogniser is started along with the
        // recording. From then on it reports nothing, and the sound level alone decides.
        rig.liveRecognizer.failStartWith = QStringLiteral("No on-device speech model for de-DE");
        rig.begin();
        // A soft lead-in of 0.3 s at level 0.0024, followed by a full second of normal speech. A
        // verdict taken from the opening alone could miss the speech, so the decision at the end
        // has to take in the whole recording.
        rig.feedConstant(0.3, 0.0024f);
        rig.speak(1.0);
        rig.settle();
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        // On failure the whole log is printed, since the gate's intermediate decisions are visible
        // only there.
        QVERIFY2(rig.logs.contains(QStringLiteral("🔍 Final effectiveSpeechDetected: true")),
                 qPrintable(rig.logs.lines().join('\n')));
        QVERIFY(!rig.logs.contains(QStringLiteral("🔇 No speech/sound detected - Skipping API call")));
        QCOMPARE(rig.uploads().size(), 1);
    }

    void levelFallbackThreshold_data() {
        QTest::addColumn<float>("level");
        QTest::addColumn<bool>("heard");
        QTest::newRow("0.0002 is above the default 0.0001") << 0.0002f << true;
        // A constant signal has an RMS equal to its own level, so this row lands exactly on the
        // threshold and pins the comparison as strictly greater: 0.0002 passes, 0.0001 does not.
        QTest::newRow("exactly 0.0001 is not above it") << 0.0001f << false;
    }
    // Turns speech detection off so that only the level can set the flag, and asks the recorder
    // while it is still recording. The recording is then cancelled, as the upload is of no
    // interest here.
    void levelFallbackThreshold() {
        QFETCH(float, level);
        QFETCH(bool, heard);
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("SpeechDetectionEnabled"), false); });
        rig.begin();
        rig.feedConstant(0.5, level);
        rig.settle();
        QCOMPARE(rig.recorder->hasDetectedSpeech(), heard);
        rig.recorder->cancelRecording(false);
    }

    // A chord cancels whatever part of the start has happened.
    void chordCancel() {
        // Cancels at three points in turn on one rig: before the press is confirmed, during the
        // start sound, and while recording. Each round also shows that the one before it left
        // nothing behind that blocks a new start.
        RecorderRig rig;
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->cancelRecording(false);  // before the long press: nothing to undo
        rig.settle();
        QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("🗑️ Deleted abandoned audio file")));
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        // Half of the 200 ms start wait: the start is under way, but the recording has not begun.
        rig.run(100);
        rig.recorder->cancelRecording(false);  // during the start sound
        // Together with the first 100 ms this makes 500 ms, well past the 200 ms at which the
        // recording would have begun. A callback that survived the cancel would have fired by now
        // and logged its line.
        rig.run(400);
        QVERIFY(rig.logs.contains(QStringLiteral("🛑 Cancelled pending beep callback")));
        QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("🎙️ Beep complete")));
        QVERIFY(!rig.input.isCapturing());
        QCOMPARE(rig.output.currentVolume(), 0.6f);
        QVERIFY(rig.recordingFiles().isEmpty());
        QVERIFY(!rig.hasStatusRequest(QStringLiteral("AudioRecorder")));

        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        // Exactly the length of the start wait, so the recording begins here and the speech that
        // follows reaches a file.
        rig.run(200);
        rig.speak(0.5);
        rig.recorder->cancelRecording(false);  // while recording: the file goes
        rig.settle();
        QVERIFY(rig.logs.anyStartsWith(QStringLiteral("🗑️ Deleted abandoned audio file: ")));
        QVERIFY(rig.recordingFiles().isEmpty());
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
        QVERIFY(rig.uploads().isEmpty());
    }

    // The wait for the start sound counts from when it is heard, and ends when it is
    // over or its time has passed; without a start sound it counts from the confirmation.
    void startSoundWait_data() {
        QTest::addColumn<bool>("withSound");
        QTest::addColumn<QVariant>("maxBeep");
        QTest::addColumn<int>("heardAtMs");  // after the confirmation; -1: never
        QTest::addColumn<int>("overAtMs");   // -1: never; -2: cut off by another sound at 0.1 s
        QTest::addColumn<int>("startMs");
        QTest::addColumn<QString>("line");
        // With no sound to measure, the wait falls back to the maximum, which is 0.2 s when none
        // is set; the recording therefore starts 200 ms after the confirmation.
        QTest::newRow("no sound, no maximum: 0.2 s") << false << QVariant() << -1 << -1 << 200
                                                     << QStringLiteral("⏳ Smart Delay: 0.2s (Fallback to Max Limit)");
        QTest::newRow("negative maximum counts as 0.2") << false << QVariant(-1.0) << -1 << -1 << 200
                                                        << QStringLiteral("⏳ Smart Delay: 0.2s (Fallback to Max Limit)");
        // The wait is the shorter of the sound's length and the maximum, here 0.12 s against 0.2
        // s. It runs from the moment the sound is heard: 260 + 120 = 380 ms.
        QTest::newRow("0.12 s sound heard late: its length from then")
            << true << QVariant() << 260 << -1 << 380
            << QStringLiteral("⏳ Smart Delay: 0.12s (Actual: 0.12s, Max Limit: 0.2s)");
        // Now the maximum is the shorter one, 0.1 s against 0.12 s, so the start comes at 260 +
        // 100 = 360 ms although the sound has 20 ms left.
        QTest::newRow("0.12 s sound, 0.1 maximum: the maximum from when it is heard")
            << true << QVariant(0.1) << 260 << -1 << 360
            << QStringLiteral("⏳ Smart Delay: 0.1s (Actual: 0.12s, Max Limit: 0.1s)");
        // By its length the sound would hold the start until 380 ms. The player reports its end at
        // 300 ms, and that report wins.
        QTest::newRow("a sound over before its time: at its end")
            << true << QVariant() << 260 << 300 << 300
            << QStringLiteral("⏳ Smart Delay: 0.12s (Actual: 0.12s, Max Limit: 0.2s)");
        // The end is reported at 400 ms without the sound ever having been heard. There is no
        // moment of hearing to count 0.12 s from, so the recording starts on the report itself.
        QTest::newRow("a sound given up unheard: at once") << true << QVariant() << -1 << 400 << 400
                                                          << QStringLiteral("⏳ Smart Delay: 0.12s (Actual: 0.12s, Max Limit: 0.2s)");
        // Another sound asked for at 0.1 s: the start sound never plays, and the
        // recording starts no earlier than it would without one.
        QTest::newRow("a sound cut off before it played: its wait from the confirmation")
            << true << QVariant() << -1 << -2 << 120
            << QStringLiteral("⏳ Smart Delay: 0.12s (Actual: 0.12s, Max Limit: 0.2s)");
        // Neither report comes, so only the recorder's own limit ends the wait. The row takes the
        // constant itself, cast to the column's int type, and follows it if it is changed.
        QTest::newRow("a sound that never says: the limit")
            << true << QVariant() << -1 << -1 << int(AudioRecorder::kStartSoundLimitMs)
            << QStringLiteral("⏳ Smart Delay: 0.12s (Actual: 0.12s, Max Limit: 0.2s)");
    }
    // Advances the clock one millisecond at a time and looks after each step, so a start that is
    // even one millisecond early or late fails. The player is driven by hand at the times given in
    // the row.
    void startSoundWait() {
        QFETCH(bool, withSound);
        QFETCH(QVariant, maxBeep);
        QFETCH(int, heardAtMs);
        QFETCH(int, overAtMs);
        QFETCH(int, startMs);
        QFETCH(QString, line);
        RecorderRig rig([&](Defaults& d) {
            // An invalid QVariant stands for "setting absent", which is a different case from any
            // stored number and leaves the built-in default in force.
            if (maxBeep.isValid()) d.set(QStringLiteral("MaxBeepDuration"), maxBeep);
        });
        // Without this the player would report each sound as played straight away, and the late,
        // missing and cut-off cases could not be staged.
        rig.player.setPlaysInstantly(false);
        const std::optional<SystemSound> tink = rig.sounds->getSoundByName(QStringLiteral("Tink"));
        QVERIFY(tink);
        // An id of 0 means no start sound. The setting is written after the rig is built because
        // the real id has to be looked up in the rig's own sound list; both branches are qint64 so
        // that one type is stored.
        rig.env.defaults->set(QStringLiteral("NotificationBeepSound"), withSound ? qint64(tink->id) : qint64(0));
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        // The wait is worked out and logged at the confirmation, so the line is already there
        // before the clock has moved.
        QVERIFY2(rig.logs.contains(line), qPrintable(rig.logs.lines().join('\n')));
        const auto started = [&] { return rig.logs.anyStartsWith(QStringLiteral("🎙️ Beep complete")); };
        for (int ms = 1; ms <= startMs; ++ms) {
            rig.env.clock.advance(1);
            if (ms == heardAtMs) rig.player.startCurrentFile();
            if (ms == overAtMs) rig.player.finishCurrentFile();
            // Stages the cut-off: asking for the error sound at 100 ms displaces the start sound.
            // The start must not follow at once but at 120 ms, the 0.12 s wait counted from the
            // confirmation.
            if (overAtMs == -2 && ms == 100) rig.feedback->playErrorSound();
            // Timers that came due may only have posted their work. Draining after every
            // millisecond makes that work run before the check, so the start is seen in the step
            // it belongs to.
            QVERIFY(testing_support::drainPostedEvents());
            // The last step is left out because that is where the start is expected; it is checked
            // after the loop.
            if (ms < startMs) QVERIFY2(!started(), qPrintable(QStringLiteral("started at %1 ms").arg(ms)));
        }
        QVERIFY(started());
        // The cut-off row is exempt, as another sound was asked for there and the start sound
        // never plays.
        if (withSound && overAtMs != -2) QCOMPARE(rig.player.played(), QStringList{QStringLiteral("file Tink.wav")});
        rig.recorder->cancelRecording(false);
    }

    // The mute follows the start sound: the output keeps its level while the sound is heard.
    void muteComesAfterTheStartSound() {
        RecorderRig rig;
        // Keeps the sound sounding until the test ends it, which opens a stretch of time in which
        // the volume can be examined.
        rig.player.setPlaysInstantly(false);
        const std::optional<SystemSound> tink = rig.sounds->getSoundByName(QStringLiteral("Tink"));
        QVERIFY(tink);
        rig.env.defaults->set(QStringLiteral("NotificationBeepSound"), qint64(tink->id));
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        rig.run(300);  // the sound plays at 0.2 s; the server starts it a moment later
        rig.player.startCurrentFile();
        // Moves to 400 ms, 100 ms into a sound of 0.12 s. The wait would last until 420 ms, so the
        // output must still be at its full earlier level.
        rig.run(100);
        QCOMPARE(rig.output.currentVolume(), 0.6f);
        QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("🎙️ Beep complete")));
        rig.player.finishCurrentFile();
        // This reaches 410 ms, still before the 420 ms that the sound's length alone would give.
        // The start seen next is therefore due to the reported end.
        rig.run(10);
        QVERIFY(rig.logs.anyStartsWith(QStringLiteral("🎙️ Beep complete")));
        QCOMPARE(rig.output.currentVolume(), 0.0f);
        rig.recorder->cancelRecording(false);
    }

    // A start refused as a double trigger must not leave the output muted or
    // the session stuck in recording.
    void debounceAfterStop_data() {
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("records");
        QTest::newRow("0.3 s after the stop: refused") << 300 << false;
        QTest::newRow("0.6 s after the stop: records") << 600 << true;
    }
    // Makes one normal dictation and presses again after the given gap. Whether or not the second
    // press is refused, the volume, the mute, the session and the status request must end as they
    // would after a single dictation.
    void debounceAfterStop() {
        QFETCH(int, gapMs);
        QFETCH(bool, records);
        RecorderRig rig;
        rig.begin();
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(0.5);
        rig.recorder->stopRecording();
        // For the 300 ms row this advances 100 and for the 600 ms row 400. The 200 ms start wait
        // after the confirmation then brings the second start to exactly 300 or 600 ms after the
        // stop.
        rig.env.clock.advance(gapMs - 200);  // the start sound takes the rest
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        rig.run(200);
        QCOMPARE(rig.logs.contains(QStringLiteral("⚠️ Debounced rapid start request (Double-trigger protection)")),
                 !records);
        QCOMPARE(rig.recorder->isRecording(), records);
        // In the refused row there is no recording for this speech and stop to act on, so they
        // show that a release after a refused press does no harm and uploads nothing more.
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(0.5);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        rig.run(1000);
        QCOMPARE(rig.output.currentVolume(), 0.6f);
        QVERIFY(!rig.output.currentMuted());
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
        QVERIFY(!rig.hasStatusRequest(QStringLiteral("AudioRecorder")));
        QCOMPARE(rig.uploads().size(), records ? 2 : 1);
    }

    // The gate needs 100 bytes in the file, as the writer counts them (the main thread
    // does not ask the disk); less is an empty recording. 16-bit samples at the file's
    // rate after the 44-byte header: 27 frames make 98 bytes, 28 make 100.
    void smallFilesAreDiscarded_data() {
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("discarded");
        QTest::newRow("no audio, no file at all") << 0 << true;
        QTest::newRow("98 bytes") << 27 << true;
        QTest::newRow("100 bytes reach the gate") << 28 << false;
    }
    // Feeds an exact number of frames and follows the file to one side of the 100-byte gate or the
    // other. A discarded file must vanish without history item or error line, and must be closed
    // on a thread other than the main one.
    void smallFilesAreDiscarded() {
        QFETCH(int, frames);
        QFETCH(bool, discarded);
        RecorderRig rig;
        // Which lines the main thread logged: an empty recording is closed off it.
        QMutex mutex;
        QStringList onMain;
        // Replaces the log sink with one that still feeds rig.logs, so the usual checks keep
        // working, and also notes lines written on the main thread. Lines can arrive from several
        // threads, hence the mutex around the list.
        Log::setSink([&](const QString& line) {
            rig.logs.append(line);
            QMutexLocker locker(&mutex);
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) onMain << line;
        });
        // The temporary sink refers to the mutex and the list above. Being declared after them,
        // this guard runs first and puts the plain sink back, even when a failed check leaves the
        // test early.
        testing_support::ScopeExit restore([&rig] { Log::setSink([&rig](const QString& l) { rig.logs.append(l); }); });
        rig.begin();
        // Read while the recording is running; the path is needed later to look for the file after
        // it has been discarded.
        const QString path = rig.recorder->recordingFileURL().value();
        // Zero frames give 0 bytes and not 44, because without sound no file is created and so no
        // header is written.
        const int bytes = frames > 0 ? 44 + 2 * frames : 0;
        if (frames > 0) {
            auto buffer = std::make_shared<PcmBuffer>(AudioFormat{16000, 1, SampleFormat::float32}, frames);
            // The frames go in as 32-bit floats but are stored as 16-bit samples, so 27 frames add
            // 54 bytes to the header, not 108.
            buffer->setFromInterleavedFloat(std::vector<float>(static_cast<std::size_t>(frames), 0.1f).data(), frames);
            QVERIFY(rig.input.deliver(buffer));
            // The file is created away from this thread and in real time, which the virtual clock
            // does not hurry; the test waits for it before stopping.
            QVERIFY(QTest::qWaitFor([&] { return QFile::exists(path); }, 5000));
        }
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        const QString line = QStringLiteral("⚠️ File extremely small (%1 bytes) - Discarding empty file").arg(std::max(bytes, 0));
        QCOMPARE(rig.logs.contains(line), discarded);
        QCOMPARE(rig.logs.contains(QStringLiteral("🔍 VAD Gating Decision:")), !discarded);
        if (discarded) {
            const QString closed = "💾 AudioFileWriter closed: " + QFileInfo(path).fileName();
            QVERIFY(rig.logs.contains(closed));
            {
                // Held only for this look at the list. The sink takes the same mutex, so a line
                // logged from this thread while it is held would block for good.
                QMutexLocker locker(&mutex);
                QVERIFY(!onMain.contains(closed));
            }
            QVERIFY(!QFile::exists(path));
            QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
            QVERIFY(rig.history->items().isEmpty());
            // Lines with this mark report errors. A press too short to hold sound is an ordinary
            // event and must not be logged as one.
            QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("❌")));
        }
    }

    // Failures: the error sound, the item failed with the error, the file kept
    // only when the user keeps recordings and privacy mode is off, and then named
    // by the item. In privacy mode there is no item at all.
    void failedUpload_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("privacy");
        QTest::newRow("recordings kept") << true << false;
        QTest::newRow("recordings not kept") << false << false;
        QTest::newRow("recordings kept, privacy mode on") << true << true;
    }
    // Lets the service answer 500 and compares what is left under each pair of settings. The
    // sound, the idle session and the absence of a result are common to all rows; file and item
    // depend on the settings.
    void failedUpload() {
        QFETCH(bool, keep);
        QFETCH(bool, privacy);
        RecorderRig rig([&](Defaults& d) {
            d.set(QStringLiteral("keep_audio_recordings"), keep);
            d.set(QStringLiteral("PrivacyModeEnabled"), privacy);
        });
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(500, R"({"success":false,"error":"Server exploded"})"));
        rig.begin();
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(1.0);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QVERIFY(rig.logs.contains(QStringLiteral("🎵 Playing error sound (ID: 1000)")));
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
        QVERIFY(rig.results.isEmpty());
        const QStringList files = rig.recordingFiles();
        // Privacy mode outranks the wish to keep recordings: that row has both switched on and
        // still expects no file. The test ends here because there is no item to look at.
        if (privacy) {
            QVERIFY(rig.history->items().isEmpty());
            QCOMPARE(files, QStringList());
            return;
        }
        const TranscriptionHistoryItem item = rig.history->items().first();
        QCOMPARE(item.status, HistoryItemStatus::failed);
        QVERIFY(item.errorMessage && !item.errorMessage->isEmpty());
        // No transcript arrived, so the placeholder stays; the reason for the failure is held in
        // errorMessage and does not replace the text.
        QCOMPARE(item.text, QStringLiteral("[Processing...]"));
        if (keep) {
            QCOMPARE(files.size(), 1);
            QVERIFY(files.first().endsWith(QLatin1String(".m4a")));
            // The item holds a full path and the rig lists bare names, so the end of the path is
            // compared, and the file's existence is checked separately.
            QVERIFY2(item.audioFilePath.value_or(QString()).endsWith(files.first()),
                     qPrintable(item.audioFilePath.value_or(QString())));
            QVERIFY(QFile::exists(item.audioFilePath.value_or(QString())));
        } else {
            QVERIFY(files.isEmpty());
        }
    }

    // The reply can come before the M4A encoded while recording is written behind it:
    // the kept recording is named by the item once it is on disk, not the WAV it replaced.
    void keptRecordingNamedOnceWritten_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<HistoryItemStatus>("itemStatus");
        QTest::newRow("failed") << 500 << QByteArray(R"({"success":false,"error":"Server exploded"})")
                                << HistoryItemStatus::failed;
        // A queued reply is not a failure, yet the kept recording needs the same late naming, here
        // on an item that stays pending.
        QTest::newRow("queued") << 201 << QByteArray(R"({"success":true,"status":"Queued"})")
                                << HistoryItemStatus::pending;
    }
    // Forces the order that is rare in practice: a task blocks the file queue, the reply is
    // handled in the meantime, and only then may the M4A be written. The item must end up naming
    // the M4A in both rows.
    void keptRecordingNamedOnceWritten() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(HistoryItemStatus, itemStatus);
        QSemaphore held;  // outlives the rig, whose file queue waits on it
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("keep_audio_recordings"), true); });
        // If a check fails before the release further down, this frees the file queue, which would
        // otherwise stay blocked while the rig is torn down. After a normal run it merely adds a
        // permit that nobody takes.
        const auto release = qScopeGuard([&] { held.release(); });
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(status, reply));
        rig.begin();
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(1.0);
        // The file queue is busy until the reply has been handled.
        rig.recorder->fileQueue().async([&held] { held.acquire(); });
        rig.recorder->stopRecording();
        // The wait cannot use finish(), since the file queue is still blocked. It ends once the
        // upload has arrived, an item is listed and the session is idle, with settle() moving the
        // recorder along at each try.
        QVERIFY(QTest::qWaitFor(
            [&] {
                rig.settle();
                return rig.uploads().size() == 1 && !rig.history->items().isEmpty() &&
                       rig.sessionStates.currentState().kind() == SessionState::Kind::idle;
            },
            10000));
        // Checked before the release: the item has its status from the reply although the M4A has
        // not been written yet.
        QCOMPARE(rig.history->items().first().status, itemStatus);
        held.release();
        QVERIFY(rig.finish());
        const QStringList files = rig.recordingFiles();
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(QLatin1String(".m4a")));
        const TranscriptionHistoryItem item = rig.history->items().first();
        QCOMPARE(item.status, itemStatus);
        // The path first pointed to the WAV. Equality with the only file left shows that it was
        // moved over to the M4A after the write.
        QCOMPARE(QFileInfo(item.audioFilePath.value_or(QString())).fileName(), files.first());
        QVERIFY(QFile::exists(item.audioFilePath.value_or(QString())));
        if (itemStatus == HistoryItemStatus::failed) QVERIFY(item.errorMessage && !item.errorMessage->isEmpty());
    }

    // The M4A cannot be written (here a folder stands where it goes): the recording is not lost. Kept,
    // the item names the WAV, still there; not kept, the WAV goes with the cleanup as the M4A would.
    void anUnwritableM4AKeepsTheWav_data() {
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("kept, failed") << true << 500 << QByteArray(R"({"success":false,"error":"Server exploded"})");
        QTest::newRow("not kept, a result") << false << 200 << QByteArray(R"({"success":true,"message":"words"})");
    }
    // Blocks the M4A's place on disk during the recording and checks that the upload still goes
    // out. After that the WAV takes the M4A's part: it is named by the item when recordings are
    // kept and removed when they are not.
    void anUnwritableM4AKeepsTheWav() {
        QFETCH(bool, keep);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        RecorderRig rig([keep](Defaults& d) { d.set(QStringLiteral("keep_audio_recordings"), keep); });
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(status, reply));
        rig.begin();
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(1.0);
        const QStringList recording = rig.recordingFiles();
        QCOMPARE(recording.size(), 1);
        QVERIFY(recording.first().endsWith(QLatin1String(".wav")));
        const QDir folder(rig.recordings->recordingsDirectory());
        // The file name carries a fraction of a second, so it has two dots, as in
        // "..._1767258000.5.wav". completeBaseName() drops only the last suffix; baseName() would
        // cut at the first dot and block the wrong name.
        const QString m4a = QFileInfo(recording.first()).completeBaseName() + QStringLiteral(".m4a");
        // Has to happen before stopRecording(), while the M4A is not yet there. A file cannot be
        // written where a folder of the same name stands.
        QVERIFY(folder.mkdir(m4a));
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QCOMPARE(rig.uploads().size(), 1);
        if (!keep) {
            QCOMPARE(rig.recordingFiles(), QStringList());
            return;
        }
        QCOMPARE(rig.recordingFiles(), recording);
        const TranscriptionHistoryItem item = rig.history->items().first();
        QCOMPARE(item.status, HistoryItemStatus::failed);
        QCOMPARE(QFileInfo(item.audioFilePath.value_or(QString())).fileName(), recording.first());
        // More than the 44 bytes of the header, so the kept WAV holds sound and is not just an
        // empty shell.
        QVERIFY(QFileInfo(item.audioFilePath.value_or(QString())).size() > 44);
    }

    // Privacy mode: the upload says so, and the dictation leaves neither a recording nor a history item,
    // whether its result comes now or is queued, even with recordings kept.
    void privacyModeLeavesNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("a result") << 200 << QByteArray(R"({"success":true,"message":"private words"})");
        QTest::newRow("queued") << 201 << QByteArray(R"({"success":true,"status":"Queued"})");
    }
    // Runs with recordings kept as well, so that an empty folder can only be the work of privacy
    // mode. Both a finished and a queued reply are tried, since each is handled differently
    // elsewhere.
    void privacyModeLeavesNothing() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        RecorderRig rig([](Defaults& d) {
            d.set(QStringLiteral("keep_audio_recordings"), true);
            d.set(QStringLiteral("PrivacyModeEnabled"), true);
        });
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(status, reply));
        rig.begin();
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(1.0);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        // Shows that the dictation did take place; otherwise the empty folder and history below
        // could also come from a recording that was dropped.
        QCOMPARE(rig.uploads().size(), 1);
        QCOMPARE(rig.uploads().first().part("privacy")->data, QByteArray("true"));
        QCOMPARE(rig.recordingFiles(), QStringList());
        QVERIFY(rig.history->items().isEmpty());
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
    }

    // A queued reply is no result yet: the item stays pending, the session ends.
    void pendingReplyDoesNotComplete() {
        RecorderRig rig;
        rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                            localservice::ScriptedReply::json(201, R"({"success":true,"status":"Queued"})"));
        rig.begin();
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(1.0);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QCOMPARE(rig.history->items().first().status, HistoryItemStatus::pending);
        // Neither list may get an entry, or the user would be given text for a transcription that
        // is still waiting at the service.
        QVERIFY(rig.delivered.isEmpty());
        QVERIFY(rig.results.isEmpty());
        QVERIFY(rig.recordingFiles().isEmpty());
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
        QVERIFY(!rig.hasStatusRequest(QStringLiteral("TranscriptionService")));
    }

    // The network dropped after the press: the text streamed on the device is the result.
    void offlineStreamedResult_data() {
        QTest::addColumn<QString>("streamed");
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("streamed text completes the item") << QStringLiteral("offline words") << true;
        QTest::newRow("speech heard but no text fails") << QString() << false;
    }
    // Starts the press online, cuts the network before the confirmation and feeds the streaming
    // recogniser by hand. Nothing may be uploaded in either row; the streamed text alone decides
    // between a completed and a failed item.
    void offlineStreamedResult() {
        QFETCH(QString, streamed);
        QFETCH(bool, succeeds);
        RecorderRig rig([](Defaults& d) { d.set(QStringLiteral("OfflineModeEnabled"), true); });
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::translation);
        // The order matters: the press has already been accepted online, and the confirmation is
        // the first step to find the network gone.
        rig.goOffline();
        rig.recorder->confirmColdRecording(ProcessingMode::translation, RecorderRig::kKey);
        rig.run(200);
        // The streaming recogniser gets going in real time, so the virtual 200 ms do not guarantee
        // that it listens. Reports sent before that could be lost.
        QVERIFY(QTest::qWaitFor([&] { return rig.streamingRecognizer.isListening(); }, 2000));
        rig.speak(0.5);
        rig.streamingRecognizer.emitSpeechStart();
        // The row without text still gets the speech start above, so it passes the speech gate and
        // fails later for want of words.
        if (!streamed.isEmpty()) rig.streamingRecognizer.emitResult(streamed);
        rig.settle();
        QVERIFY(rig.recorder->hasDetectedSpeech());
        QVERIFY(rig.streamingRecognizer.buffersReceived() > 0);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QVERIFY(rig.uploads().isEmpty());
        const TranscriptionHistoryItem item = rig.history->items().first();
        if (succeeds) {
            QCOMPARE(item.status, HistoryItemStatus::completed);
            QCOMPARE(item.text, streamed);
            // In this case the streamed text is both the item's text and its context.
            QCOMPARE(item.context, std::optional<QString>(streamed));
            QCOMPARE(rig.delivered.size(), 1);
            QVERIFY(rig.delivered.first().isOffline);
            QCOMPARE(rig.delivered.first().mode, std::optional<QString>(QStringLiteral("translation")));
        } else {
            QCOMPARE(item.status, HistoryItemStatus::failed);
            QCOMPARE(item.errorMessage, std::optional<QString>(QStringLiteral("No message text received")));
            QVERIFY(rig.delivered.isEmpty());
        }
    }

    // Typed live while offline: the field holds the text once.
    void realTimeTypingIsNotPastedAgain() {
        // Sends three growing results while text is typed live, then checks the field itself and
        // not only the history, because a second paste would show only there.
        RecorderRig rig([](Defaults& d) {
            d.set(QStringLiteral("OfflineModeEnabled"), true);
            d.set(QStringLiteral("OfflineStreamingMode"), QStringLiteral("real_time_typing"));
        });
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.goOffline();
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        rig.run(200);
        QVERIFY(QTest::qWaitFor([&] { return rig.streamingRecognizer.isListening(); }, 2000));
        rig.speak(0.5);
        rig.streamingRecognizer.emitResult(QStringLiteral("abcde"));
        // The two results share "abc", so the field has to lose "de" and gain "VWXYZ". Typing the
        // new result after the old one would leave "abcdeabcVWXYZ".
        rig.streamingRecognizer.emitResult(QStringLiteral("abcVWXYZ"));
        // The same text again must change nothing in the field.
        rig.streamingRecognizer.emitResult(QStringLiteral("abcVWXYZ"));
        rig.settle();
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        // Keystrokes are delivered in real time, so the field is polled until it holds the final
        // text.
        QVERIFY(QTest::qWaitFor([&] { return rig.keys.fieldText() == QStringLiteral("abcVWXYZ"); }, 3000));
        QCOMPARE(rig.history->items().first().status, HistoryItemStatus::completed);
        // An entry here would mean the text had been handed on for pasting on top of what was
        // already typed.
        QVERIFY(rig.delivered.isEmpty());
    }

    // A press refused while offline shows a persistent message until the release.
    void offlinePressIsRefused() {
        // Goes through a whole refused press: the refusal on key down, a long press that must
        // start nothing, and the release that lets the message go. A normal start afterwards shows
        // that the refusal has left no block.
        RecorderRig rig;
        rig.goOffline();
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        QVERIFY(rig.logs.contains(QStringLiteral("❌ Validation Failed: Network Offline and Offline Mode is disabled")));
        QVERIFY(rig.logs.contains(QStringLiteral("🎵 Playing error sound (ID: 1000)")));
        QVERIFY(rig.recorder->isShowingPersistentError());
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        // Longer than the 200 ms start wait, so a start that had slipped past the refusal would be
        // in the log.
        rig.run(300);
        QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("🎙️ Beep complete")));
        rig.recorder->stopRecording();
        QVERIFY(rig.logs.contains(
            QStringLiteral("⏳ Key released while showing persistent error - scheduling fade out in 1.5s")));
        // The flag is cleared at the release itself, although the message stays visible for the
        // fade delay. A new press in that time is not held up by the old error.
        QVERIFY(!rig.recorder->isShowingPersistentError());
        rig.goOnline();
        rig.begin();
        QVERIFY(rig.recorder->isRecording());
        rig.recorder->cancelRecording(false);
    }

    // A release inside the start wait cancels the start, leaving no capture and no file. A further
    // stop is then recognised as having nothing to stop.
    void releaseDuringStartSound() {
        RecorderRig rig;
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        // Well within the 200 ms wait, so the key is released before the recording has begun.
        rig.run(50);
        rig.recorder->stopRecording();
        rig.run(500);
        QVERIFY(rig.logs.contains(QStringLiteral("⚠️ Recording was cancelled before it started.")));
        QVERIFY(!rig.input.isCapturing());
        QVERIFY(rig.recordingFiles().isEmpty());
        rig.recorder->stopRecording();
        // Exactly one such line: the first stop was a real cancellation, and only the second one
        // found nothing running.
        QCOMPARE(count(rig.logs.lines(), QStringLiteral("🛡️ stopRecording ignored (already stopped)")), 1);
    }
    // A failed transcription is said on the overlay in a few words that show whole, and go
    // after kFailureMessageMs; the history record keeps the whole description.
    void aFailedTranscriptionIsSaidBrieflyAndGoes_data() {
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("recorded");
        // The last column is only the beginning of the stored message, as the rest depends on the
        // reply.
        QTest::newRow("the service answers with an error") << false << "Service Error" << "API Error: ";
        QTest::newRow("nothing answers") << true << "Service Not Reachable"
                                         << "Network Error: Transcription server is currently unavailable";
    }
    // Attaches a real overlay and compares its short message with the longer one in the history
    // item, then uses the virtual clock to check both that the message stays long enough and that
    // it goes.
    void aFailedTranscriptionIsSaidBrieflyAndGoes() {
        QFETCH(bool, refused);
        QFETCH(QString, shown);
        QFETCH(QString, recorded);
        RecorderRig rig;
        HorizontalWaveformWindow overlay(rig.env.clock, rig.sessionStates);
        rig.recorder->setHorizontalWaveformWindow(&overlay);
        if (refused)
            rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
        else
            rig.service.enqueue(QStringLiteral("POST"), QStringLiteral("/api/transcribe"),
                                localservice::ScriptedReply::json(500, R"({"success":false,"error":"Boom"})"));
        rig.begin();
        rig.liveRecognizer.emitSpeechStart();
        rig.speak(1.0);
        rig.recorder->stopRecording();
        QVERIFY(rig.finish());
        QTRY_COMPARE(overlay.statusText(), shown);
        QVERIFY(overlay.isShowing());
        const TranscriptionHistoryItem item = rig.history->items().first();
        QVERIFY2(item.errorMessage && item.errorMessage->startsWith(recorded), qPrintable(item.errorMessage.value_or("")));
        // Stops 100 ms short of the limit, where the message must still be complete. The next 1000
        // ms go 900 ms past it and leave time for the overlay to slide out.
        rig.run(int(AudioRecorder::kFailureMessageMs) - 100);
        QVERIFY(overlay.isShowing());
        QCOMPARE(overlay.statusText(), shown);
        rig.run(1000);
        QTRY_VERIFY(!overlay.isShowing());
    }

    // The microphone does not open: the press gets the error sound and a message that
    // stays while the key is held; nothing is recorded or uploaded, and once the server
    // answers again the next press records.
    void aMicrophoneThatDoesNotOpenIsSaidSo_data() {
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("engineLine");
        QTest::newRow("sound server not reachable")
            << true << "Sound server not reachable"
            << "❌ AudioEngineManager: Sound server not reachable (Connection refused). Aborting start.";
        QTest::newRow("no input source") << false << "Microphone not available"
                                         << "❌ AudioEngineManager: Invalid input format (0 Hz/ch). Aborting start.";
    }
    // Holds back the sound server's answer so that the recording is already shown when the failure
    // arrives. The recorder then has to take everything back, keep the message while the key is
    // held, and record normally once the input works.
    void aMicrophoneThatDoesNotOpenIsSaidSo() {
        QFETCH(bool, unreachable);
        QFETCH(QString, message);
        QFETCH(QString, engineLine);
        RecorderRig rig;
        HorizontalWaveformWindow overlay(rig.env.clock, rig.sessionStates);
        rig.recorder->setHorizontalWaveformWindow(&overlay);
        if (unreachable) rig.input.setUnreachable(QStringLiteral("Connection refused"));
        else rig.input.setDefault(std::nullopt);

        // The server takes its time to answer (a hung one gives up after about a
        // second): meanwhile the overlay has slid in showing the recording.
        rig.input.holdFormatQueries(true);
        // Lets the held query go if a check fails early, so that nothing is left waiting on it
        // when the rig is destroyed. On the normal path it only repeats a call already made.
        testing_support::ScopeExit release([&] { rig.input.holdFormatQueries(false); });
        rig.recorder->startColdRecording(RecorderRig::kKey, ProcessingMode::transcribeOnly);
        rig.recorder->confirmColdRecording(ProcessingMode::transcribeOnly, RecorderRig::kKey);
        // Forty steps of 10 ms make 400 ms. Posted events are drained after each step so that the
        // start wait and the overlay's movement proceed as they would in real use.
        for (int ms = 0; ms < 400; ms += 10) {
            rig.env.clock.advance(10);
            testing_support::drainPostedEvents();
        }
        QVERIFY(overlay.isShowing());
        // The recorder counts as recording before the input has opened, which is why the later
        // failure must reset this state, the session and the status request.
        QVERIFY(rig.recorder->isRecording());
        rig.input.holdFormatQueries(false);
        // The answer to the held query comes back in real time, so the error is polled for and not
        // expected at once.
        QTRY_VERIFY(rig.recorder->isShowingPersistentError());
        QVERIFY(rig.logs.contains(engineLine));
        QVERIFY(rig.logs.contains("❌ AudioRecorder: The microphone did not open - " + message));
        // Counted and not merely looked for, because the failure could be reported at more than
        // one step and must be heard once.
        QCOMPARE(count(rig.logs.lines(), QStringLiteral("🎵 Playing error sound (ID: 1000)")), 1);
        QCOMPARE(overlay.statusText(), message);
        QVERIFY(overlay.isShowing());
        QVERIFY(!rig.recorder->isRecording());
        QCOMPARE(rig.sessionStates.currentState().kind(), SessionState::Kind::idle);
        QVERIFY(!rig.hasStatusRequest(AudioRecorder::kConsumerID));
        QVERIFY(rig.recordingFiles().isEmpty());
        rig.run(5000);
        QCOMPARE(overlay.statusText(), message);  // held: the message stays

        rig.recorder->stopRecording();
        QVERIFY(rig.logs.contains(
            QStringLiteral("⏳ Key released while showing persistent error - scheduling fade out in 1.5s")));
        // Nothing was recorded, so the release must take the path for a shown error and not treat
        // the press as an empty recording.
        QVERIFY(!rig.logs.anyStartsWith(QStringLiteral("⚠️ File extremely small")));
        // Passes the 1.5 s fade delay before looking for uploads and history items, so anything
        // started late would be found too.
        rig.run(2000);
        QVERIFY(rig.uploads().isEmpty());
        QVERIFY(rig.history->items().isEmpty());

        // Both faults are undone whichever row is running; for the one that was not set, the call
        // changes nothing that matters here.
        rig.input.setUnreachable({});
        rig.input.setDefault(QStringLiteral("mic1"));
        rig.begin();
        QVERIFY(rig.recorder->isRecording());
        QVERIFY(rig.input.isCapturing());
        rig.recorder->cancelRecording(false);
    }
};

// Registers the class with the shared test runner. The include after it has to stay at the end of
// the file: the class uses Q_OBJECT inside a .cpp, so its meta-object code must be compiled here,
// after the class definition.
WT_TEST(TestAudioRecorder)
#include "TestAudioRecorder.moc"
