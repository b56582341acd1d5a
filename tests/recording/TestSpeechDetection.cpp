/*
 * Drives SpeechDetectionService with constant-level audio buffers, a hand-moved clock and a fake
 * recogniser, and checks what it decides, logs and reports. A test begins a run with start(), then
 * feedAt() moves the clock to a time in the recording and passes in one buffer, so the expected
 * times count from recordingStart. Results come back three ways: callbacks kept by
 * RecordingDelegate, the getters of the service, and captured log lines. A run can be decided by
 * the recogniser or by the level detector, and much of the suite settles which of the two has the
 * say, and how segments are opened, extended and merged.
 */
#include "recording/SpeechDetectionService.h"
#include "app/NotificationCenter.h"
#include "support/EventDrain.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>
#include <thread>
#include <vector>

namespace {
using Level = SpeechDetectionService::ConfidenceLevel;
using Mode = SpeechDetectionService::DetectionMode;

// Keeps each callback in arrival order so that tests can count calls as well as read their values.
// The callbacks take the mutex because audio may be analysed on a second thread; tests read the
// lists without it, which holds as long as no other thread is still feeding buffers at that point.
struct RecordingDelegate final : SpeechDetectionDelegate {
    void speechDetectionDidDetectSpeech(const QString& transcription, const KeyUsed& keyUsed) override {
        std::lock_guard<std::mutex> lock(mutex);
        detections << transcription;
        keys << keyUsed;
    }
    void speechDetectionAudioLevel(float rms, double currentTime) override {
        std::lock_guard<std::mutex> lock(mutex);
        levels << qMakePair(rms, currentTime);
    }
    void speechDetectionDidComplete(const QList<SpeechSegment>& segments) override {
        std::lock_guard<std::mutex> lock(mutex);
        completions << segments;
    }
    std::mutex mutex;
    QStringList detections;
    QList<KeyUsed> keys;
    QList<QPair<float, double>> levels;
    QList<QList<SpeechSegment>> completions;
};

// Owns the samples of one constant 48 kHz buffer.
struct ConstantBuffer {
    // With every sample equal to v, the root mean square is v itself, so a test can name the level
    // it wants directly. Summing 1024 squares in float may still round slightly; where a level
    // must be exact, use one frame or a power of two.
    explicit ConstantBuffer(float value, int frames = 1024) : samples(static_cast<std::size_t>(frames), value) {}
    // Built from a pointer into samples, so the ConstantBuffer has to stay alive while the view is
    // in use.
    AudioSamples view() const { return AudioSamples::of(samples.data(), static_cast<int>(samples.size()), 48000); }
    std::vector<float> samples;
};

const SpeechRecognizer::Language kEnglish{QStringLiteral("English"), QStringLiteral("en-US")};
}  // namespace

// Makes SpeechSegment known to Qt's metatype system, which carries the QList<SpeechSegment>
// columns of the data-driven tests from addColumn to QFETCH.
Q_DECLARE_METATYPE(SpeechSegment)

class TestSpeechDetection : public QObject {
    Q_OBJECT

    struct Fixture {
        // Declaration order matters here: service is constructed from env and recognizer, so both
        // must come before it. Members are destroyed in reverse, which also makes the service go
        // first, while the settings, clock, recogniser and delegate it was given still exist.
        TestEnvironment env;
        LogCapture logs;
        FakeSpeechRecognizer recognizer;
        RecordingDelegate delegate;
        SpeechDetectionService service{*env.defaults, env.clock, &recognizer};
        QDateTime recordingStart;
        Fixture() { service.setDelegate(&delegate); }
        // Runs before any member is destroyed, so the service no longer has the delegate when its
        // own destructor runs.
        ~Fixture() { service.setDelegate(nullptr); }
        // Writes the setting before starting, since the mode is chosen from it at the start. With
        // enabled false the run uses levels alone whatever disableRecognizer says; with enabled
        // true and disableRecognizer false the recogniser is started. Calling it again restarts
        // the run and moves recordingStart to the current clock time.
        void start(bool enabled, bool disableRecognizer = false, KeyUsed key = KeyUsed::Kind::rightOptionKey) {
            env.defaults->set(QStringLiteral("SpeechDetectionEnabled"), enabled);
            recordingStart = env.clock.now();
            service.startDetection(kEnglish, key, recordingStart, false, disableRecognizer);
        }
        // Feeds one constant buffer at `seconds` after the recording started.
        void feedAt(double seconds, float value, int frames = 1024) {
            // Adding 0.5 before the cast rounds to the nearest millisecond; a plain cast would
            // drop a whole one whenever the product lands just below an integer.
            const qint64 target = static_cast<qint64>(seconds * 1000.0 + 0.5);
            const qint64 now = recordingStart.msecsTo(env.clock.now());
            // The clock moves forward or stays. A time earlier than the current one leaves it
            // alone, and the buffer is then analysed at the present time, so tests must feed in
            // ascending order.
            if (target > now) env.clock.advance(target - now);
            // The temporary ConstantBuffer lives until the end of this full expression, so its
            // samples outlast the call.
            service.analyzeAudioForSpeech(ConstantBuffer(value, frames).view());
        }
    };

private slots:
    // Covers the setting's three states, absent, false and true, and for true both values of
    // disableRecognizer. The recogniser is expected to run in one of the four rows: setting on and
    // recogniser not disabled.
    void modeFollowsSettings_data() {
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<bool>("disableRecognizer");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("recognizerStarted");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("absent setting reads as off") << QVariant() << false << "disabled" << false
                                                     << "🔇 Speech detection disabled by user - using RMS analysis only";
        QTest::newRow("off") << QVariant(false) << false << "disabled" << false
                             << "🔇 Speech detection disabled by user - using RMS analysis only";
        QTest::newRow("on without recogniser") << QVariant(true) << true << "rmsFallback" << false
                                               << "⏩ SpeechDetectionService: Using RMS Fallback mode (Apple VAD disabled)";
        QTest::newRow("on with recogniser") << QVariant(true) << false << "appleVAD" << true
                                            << "🚀 SpeechDetectionService: Using Apple VAD for English (Offline: true)";
    }
    void modeFollowsSettings() {
        QFETCH(QVariant, enabled);
        QFETCH(bool, disableRecognizer);
        QFETCH(QString, mode);
        QFETCH(bool, recognizerStarted);
        QFETCH(QString, logLine);
        Fixture f;
        // An invalid QVariant stands for a setting that was never written, so it must not be
        // stored; the service then has to fall back on its own default, which is off.
        if (enabled.isValid()) f.env.defaults->set(QStringLiteral("SpeechDetectionEnabled"), enabled);
        f.service.startDetection(kEnglish, KeyUsed(), f.env.clock.now(), true, disableRecognizer);
        QCOMPARE(SpeechDetectionService::rawValue(f.service.currentMode()), mode);
        QCOMPARE(f.recognizer.isListening(), recognizerStarted);
        QCOMPARE(f.service.isUsingInternalRecognizer(), recognizerStarted);
        QVERIFY2(f.logs.contains(logLine), qPrintable(f.logs.lines().join('\n')));
        QVERIFY(f.logs.contains("🎯 Speech detection started"));
        QVERIFY(f.service.isDetecting());
    }

    // With T = 0.0625 the bands are silence below T, noise from T, whisper from 1.5 T and speech
    // from 3 T, each lower bound included. Speech is sticky: once reached, a level of at least 1.5
    // T keeps it, so 0.1 stays speech after 0.25. After 0.07 has broken the hold, the same 0.1
    // reads as whisper.
    void confidenceLevels_data() {
        QTest::addColumn<QList<float>>("levels");
        QTest::addColumn<QStringList>("expected");
        // T = 1/16: 1.5 T = 0.09375, 3 T = 0.1875, all exact in binary.
        QTest::newRow("below T is silence, T itself is noise")
            << QList<float>{0.05f, 0.0625f} << QStringList{"silence", "noise"};
        QTest::newRow("1.5 T is whisper, 3 T is speech")
            << QList<float>{0.09375f, 0.1875f} << QStringList{"whisper", "speech"};
        QTest::newRow("speech holds through a whisper-level buffer")
            << QList<float>{0.25f, 0.1f, 0.1f} << QStringList{"speech", "speech", "speech"};
        QTest::newRow("speech drops to noise below 1.5 T")
            << QList<float>{0.25f, 0.07f, 0.1f} << QStringList{"speech", "noise", "whisper"};
    }
    void confidenceLevels() {
        QFETCH(QList<float>, levels);
        QFETCH(QStringList, expected);
        Fixture f;
        f.env.defaults->set(QStringLiteral("VADThreshold"), 0.0625);
        f.start(false);
        for (int i = 0; i < levels.size(); ++i) {
            // Buffers are 100 ms apart and go through one service, because the hold on speech
            // depends on the level reached by the buffer before.
            f.feedAt(0.1 * (i + 1), levels[i]);
            QCOMPARE(SpeechDetectionService::rawValue(f.service.confidenceLevel()), expected[i]);
        }
    }

    void int16BuffersAreScaled() {
        Fixture f;
        f.start(false);
        // Full scale for signed 16-bit samples is 32768, and 8192 / 32768 = 0.25, so the result is
        // on the same scale as float audio.
        std::vector<std::int16_t> samples(512, 8192);  // 0.25 full scale
        f.env.clock.advance(100);
        f.service.analyzeAudioForSpeech(AudioSamples::of(samples.data(), 512, 16000));
        QCOMPARE(f.service.maxRMS(), 0.25f);
    }

    // Changing the setting in the middle of a run takes effect at the next buffer. The level stays
    // at 0.01: far above 3 T for the default T, but below T once that is 0.5. The drop to silence
    // also shows that the hold on speech is measured against the new threshold.
    void thresholdIsReadForEveryBuffer() {
        Fixture f;
        f.start(false);
        f.feedAt(0.1, 0.01f);
        QCOMPARE(f.service.confidenceLevel(), Level::speech);
        f.env.defaults->set(QStringLiteral("VADThreshold"), 0.5);
        f.feedAt(0.2, 0.01f);
        QCOMPARE(f.service.confidenceLevel(), Level::silence);
        QCOMPARE(f.service.vadThreshold(), 0.5f);
    }

    // A report is due when the time past the last half-second mark is under 0.1 s: 1.05 leaves
    // 0.05 and reports, 0.61 leaves 0.11 and 1.3 leaves 0.3, which do not. The mark at zero is
    // excluded, hence no report at 0.05 s even though its remainder is small.
    void levelReportsFollowHalfSecondMarks_data() {
        QTest::addColumn<double>("time");
        QTest::addColumn<bool>("reported");
        QTest::newRow("first 0.1 s: never") << 0.05 << false;
        QTest::newRow("at 0.5 s") << 0.5 << true;
        QTest::newRow("0.55 s is within 0.1 s of the mark") << 0.55 << true;
        QTest::newRow("0.61 s is past it") << 0.61 << false;
        QTest::newRow("1.05 s") << 1.05 << true;
        QTest::newRow("1.3 s") << 1.3 << false;
    }
    void levelReportsFollowHalfSecondMarks() {
        QFETCH(double, time);
        QFETCH(bool, reported);
        Fixture f;
        f.start(false);
        // Half the default threshold: silent audio still has to produce level reports, and no
        // segment or detection gets mixed into the run.
        f.feedAt(time, 0.00005f);
        QCOMPARE(f.delegate.levels.size(), reported ? 1 : 0);
        if (reported) QCOMPARE(f.delegate.levels.first().second, time);
    }

    // Speech that starts softly opens its segment below the trigger; the loud
    // speech that follows inside that segment is what detects it.
    void loudSpeechAfterASoftStartDetects() {
        // The trigger is the larger of 2 T and 0.003; for this T, 2 T is 0.0002, so the floor of
        // 0.003 decides.
        Fixture f;  // default T = 0.0001: trigger level 0.003
        QCoreApplication::processEvents();  // posts left over from earlier tests
        // The spy is attached after the queue has been emptied and before the run starts, so the
        // count further down belongs to this run alone.
        QSignalSpy posted(&NotificationCenter::shared(), &NotificationCenter::posted);
        f.start(false, false, KeyUsed::Kind::rightCommandKey);
        // A segment reaches 0.5 s to either side of its buffer, with the start held at zero, so
        // this one is (0.0, 0.8).
        f.feedAt(0.3, 0.0024f);  // opens a segment, too quiet to trigger
        QCOMPARE(f.service.speechSegments().size(), 1);
        QVERIFY(!f.service.isSpeechDetected());
        QVERIFY(f.logs.contains("🗣️ Speech segment detected at 0.3s (level: 0.0024)"));
        // The gap is 1.0 - 0.8 = 0.2 s, so the existing segment grows to 1.0 + 0.5 = 1.5 instead
        // of a second one opening. Detection must be tested on this path too; if the trigger were
        // checked just when a segment opens, a soft start would hide all the speech after it.
        f.feedAt(1.0, 0.1859f);  // within 1 s of the end: extends the segment, and is speech
        QCOMPARE(f.service.speechSegments().size(), 1);
        QCOMPARE(f.service.speechSegments().first().end, 1.5);
        QVERIFY(f.service.isSpeechDetected());
        // The level detector has no transcription to offer, so the delegate gets an empty string
        // along with the key the run was started with.
        QCOMPARE(f.delegate.detections, QStringList{QString()});
        QCOMPARE(f.delegate.keys.first(), KeyUsed(KeyUsed::Kind::rightCommandKey));
        QVERIFY(f.logs.contains("⚡️ RMS VAD Triggered (Level: 0.1859 > Confidence: 0.0030)"));
        QVERIFY(f.logs.contains("🎯 🎉 SPEECH DETECTED (RMS - Fallback) in 1000ms"));
        // 2.6 lies 1.1 s after the end at 1.5, so a second segment opens. The level is above the
        // trigger again, yet the delegate must not be called twice.
        f.feedAt(2.6, 0.02f);  // a new segment later: detection happens once per run
        QCOMPARE(f.service.speechSegments().size(), 2);
        QCOMPARE(f.delegate.detections.size(), 1);
        // The notification arrives through the event loop. Waiting for the first one and then
        // draining the queue gives a duplicate the chance to show up before the exact count is
        // compared.
        QTRY_VERIFY(posted.count() >= 1);
        QVERIFY(testing_support::drainPostedEvents());
        QCOMPARE(posted.count(), 1);
        QCOMPARE(posted.first().at(0).toString(), QStringLiteral("SpeechDetectionStateChanged"));
        QCOMPARE(posted.first().at(1).toMap().value("isDetected"), QVariant(true));
    }

    // Inside a segment the same trigger applies as at its opening.
    void triggerInsideASegment_data() {
        QTest::addColumn<bool>("recogniser");
        QTest::addColumn<float>("level");
        QTest::addColumn<bool>("detected");
        // T = 1/64: the soft start 1.5 T opens only; the trigger is 2 T = 1/32.
        QTest::newRow("exactly 2 T inside the segment does not trigger") << false << 0.03125f << false;
        QTest::newRow("4 T inside the segment triggers") << false << 0.0625f << true;
        QTest::newRow("with the recogniser running the level stands aside") << true << 0.0625f << false;
    }
    void triggerInsideASegment() {
        QFETCH(bool, recogniser);
        QFETCH(float, level);
        QFETCH(bool, detected);
        Fixture f;
        f.env.defaults->set(QStringLiteral("VADThreshold"), 0.015625);
        // Without the recogniser the level detector decides; with it, it only measures.
        f.start(recogniser, false);
        // 1.5 T opens the segment (0.0, 0.7); the buffer at 0.4 s therefore falls inside it.
        f.feedAt(0.2, 0.0234375f);
        f.feedAt(0.4, level);
        QCOMPARE(f.service.isSpeechDetected(), detected);
        QCOMPARE(f.delegate.detections.size(), detected ? 1 : 0);
        QCOMPARE(f.service.maxRMS(), std::max(level, 0.0234375f));
        // While the recogniser runs, levels are measured but no segments are recorded, so the list
        // stays empty although both buffers are above T.
        QCOMPARE(f.service.speechSegments().size(), recogniser ? 0 : 1);
    }

    // Two limits apply to a level: above T it opens a segment, above max(2 T, 0.003) it also
    // counts as detected speech. For T = 0.01 the trigger is 0.02, so 0.019 opens a segment and
    // 0.021 detects; for the default T the floor of 0.003 takes over. Both comparisons are strict.
    void triggerLevelIsTwiceThresholdOrAtLeast0_003_data() {
        QTest::addColumn<double>("threshold");
        QTest::addColumn<float>("level");
        QTest::addColumn<int>("frames");
        QTest::addColumn<bool>("detected");
        QTest::newRow("default T: 0.0029 opens only") << 0.0001 << 0.0029f << 1024 << false;
        QTest::newRow("default T: 0.0031 triggers") << 0.0001 << 0.0031f << 1024 << true;
        // A one-frame buffer has exactly its sample as its level.
        QTest::newRow("default T: exactly 0.003 opens only") << 0.0001 << 0.003f << 1 << false;
        QTest::newRow("T 0.01: 0.019 opens only") << 0.01 << 0.019f << 1024 << false;
        QTest::newRow("T 0.01: 0.021 triggers") << 0.01 << 0.021f << 1024 << true;
        QTest::newRow("T 0.01: 0.009 is not even a segment") << 0.01 << 0.009f << 1024 << false;
        // T = 1/64: T and 2 T are exact, so the strict comparisons decide.
        QTest::newRow("exactly T is no segment") << 0.015625 << 0.015625f << 1024 << false;
        QTest::newRow("exactly 2 T opens only") << 0.015625 << 0.03125f << 1024 << false;
        QTest::newRow("4 T triggers") << 0.015625 << 0.0625f << 1024 << true;
    }
    void triggerLevelIsTwiceThresholdOrAtLeast0_003() {
        QFETCH(double, threshold);
        QFETCH(float, level);
        QFETCH(int, frames);
        QFETCH(bool, detected);
        Fixture f;
        f.env.defaults->set(QStringLiteral("VADThreshold"), threshold);
        f.start(false);
        f.feedAt(0.3, level, frames);
        // QCOMPARE on floats allows a tiny relative difference, which absorbs the rounding from
        // averaging 1024 squares.
        QCOMPARE(f.service.maxRMS(), level);
        QCOMPARE(f.service.isSpeechDetected(), detected);
        // Mirrors the service's rule for opening: a level equal to the threshold gives no segment.
        QCOMPARE(f.service.speechSegments().size(), level > threshold ? 1 : 0);
    }

    // The gap runs from the end of the last segment to the time of the new buffer, not to the
    // start of the segment that buffer would open. At 1.9 s it is 0.9 and the end moves to 2.4; at
    // 2.0 s it is exactly 1.0, which no longer extends, and (1.5, 2.5) is added.
    void segmentsGrowOrOpenByTheGap_data() {
        QTest::addColumn<double>("second");
        QTest::addColumn<QList<SpeechSegment>>("segments");
        // The first loud buffer at 0.5 s opens (0.0, 1.0).
        QTest::newRow("0.9 s after the end extends") << 1.9 << QList<SpeechSegment>{{0.0, 2.4}};
        QTest::newRow("exactly 1 s after the end opens a new one")
            << 2.0 << QList<SpeechSegment>{{0.0, 1.0}, {1.5, 2.5}};
    }
    void segmentsGrowOrOpenByTheGap() {
        QFETCH(double, second);
        QFETCH(QList<SpeechSegment>, segments);
        Fixture f;
        f.start(false);
        // 0.002 is above the default T but below the 0.003 trigger, so segments are recorded
        // without a detection.
        f.feedAt(0.5, 0.002f);
        f.feedAt(second, 0.002f);
        QCOMPARE(f.service.speechSegments(), segments);
    }

    void segmentStartIsNotBelowZero() {
        Fixture f;
        f.start(false);
        f.feedAt(0.2, 0.01f);
        // 0.2 - 0.5 would be -0.3, so the start is clamped to 0, while the end is still 0.2 + 0.5.
        QCOMPARE(f.service.speechSegments().first(), (SpeechSegment{0.0, 0.7}));
    }

    // A speech-start signal is enough for a verdict without any text, so the delegate receives an
    // empty transcription. The service stops the recogniser as soon as it has the verdict.
    void recogniserSpeechStartDetectsOnce() {
        Fixture f;
        f.start(true);
        f.env.clock.advance(350);
        f.recognizer.emitSpeechStart();
        QVERIFY(f.service.isSpeechDetected());
        QCOMPARE(f.delegate.detections, QStringList{QString()});
        QVERIFY(f.logs.contains("⚡️ Fast VAD Triggered (Apple Delegate)!"));
        QVERIFY(f.logs.contains("🎯 🎉 SPEECH DETECTED (VAD) in 350ms"));
        QCOMPARE(f.recognizer.log().last(), QStringLiteral("stop"));
        f.recognizer.emitSpeechStart();  // stopped: nothing more
        QCOMPARE(f.delegate.detections.size(), 1);
    }

    void recogniserTextDetectsWithTheText() {
        Fixture f;
        f.start(true);
        // An empty result is logged but is no evidence of speech; the run stays undecided and the
        // recogniser keeps listening for the next one.
        f.recognizer.emitResult(QString());
        QVERIFY(!f.service.isSpeechDetected());
        QVERIFY(f.logs.contains("🔍 Live recognition result: '' (isEmpty: true, speechDetected: false)"));
        f.env.clock.advance(120);
        f.recognizer.emitResult(QStringLiteral("hello"));
        QVERIFY(f.service.isSpeechDetected());
        QCOMPARE(f.delegate.detections, QStringList{"hello"});
        QVERIFY(f.logs.contains("🎯 🎉 LIVE SPEECH DETECTED in 120ms: 'hello'"));
        QVERIFY(!f.recognizer.isListening());
    }

    // An error neither decides the run nor ends it. The no-speech code is an ordinary outcome of
    // silence and is kept out of the error log; other errors are logged with their text.
    void recogniserErrorsAreLoggedExceptNoSpeech() {
        Fixture f;
        f.start(true);
        f.recognizer.emitError(SpeechRecognizer::kNoSpeechErrorCode, QStringLiteral("No speech detected"));
        f.recognizer.emitError(203, QStringLiteral("Recognition failed"));
        QVERIFY(!f.logs.anyStartsWith("❌ Live speech recognition error: No speech"));
        QVERIFY(f.logs.contains("❌ Live speech recognition error: Recognition failed"));
        QVERIFY(!f.service.isSpeechDetected());
        QVERIFY(f.recognizer.isListening());
    }

    void levelDetectorStandsAsideWhileRecogniserRuns() {
        Fixture f;
        f.start(true);
        // 0.05 is far above the trigger and would detect at once if the level detector were in
        // charge. Maximum level and confidence are still updated, because they are measurements
        // and not verdicts.
        f.feedAt(0.3, 0.05f);
        QVERIFY(!f.service.isSpeechDetected());
        QVERIFY(f.service.speechSegments().isEmpty());
        QCOMPARE(f.service.maxRMS(), 0.05f);
        QCOMPARE(f.service.confidenceLevel(), Level::speech);
    }

    // A recogniser still loading its model would leave a short dictation without a
    // verdict: the level detector decides until it keeps up, then stands aside.
    void levelDetectorDecidesWhileRecogniserWarmsUp() {
        Fixture f;
        f.recognizer.warmingUp = true;
        f.start(true);
        // The recogniser counts as in use from the start, even while it warms up, so this getter
        // alone does not tell who decides.
        QVERIFY(f.service.isUsingInternalRecognizer());
        f.feedAt(0.2, 0.00005f);  // silence: no verdict from the level either
        QVERIFY(!f.service.isSpeechDetected());
        f.feedAt(0.3, 0.05f);
        QVERIFY(f.service.isSpeechDetected());
        QCOMPARE(f.delegate.detections, QStringList{QString()});
        f.recognizer.emitSpeechStart();  // the late signal adds nothing
        QCOMPARE(f.delegate.detections.size(), 1);

        // A second run with a recogniser that is ready, fed the same level at the same time as
        // before: now the level must not decide. The new start has cleared the earlier detection,
        // so the check below speaks for this run.
        f.recognizer.warmingUp = false;
        f.start(true);
        f.feedAt(0.3, 0.05f);
        QVERIFY(!f.service.isSpeechDetected());
    }

    void failedRecogniserLeavesLevelDetectorInCharge() {
        Fixture f;
        f.recognizer.failStartWith = QStringLiteral("recognizerUnavailable");
        f.start(true);
        QVERIFY(f.logs.contains("❌ Failed to start live speech recognition: recognizerUnavailable"));
        // The mode records what was chosen at the start and stays appleVAD after the failure;
        // isUsingInternalRecognizer() tells whether the recogniser really runs. Code that needs to
        // know who decides has to ask the latter.
        QCOMPARE(f.service.currentMode(), Mode::appleVAD);
        QVERIFY(!f.service.isUsingInternalRecognizer());
        f.feedAt(0.3, 0.05f);
        QVERIFY(f.service.isSpeechDetected());
    }

    // Built by hand since Fixture hands over a recogniser in every case. No delegate is set
    // either, so detection and stop must also work without one.
    void missingRecogniserLeavesLevelDetectorInCharge() {
        TestEnvironment env;
        LogCapture logs;
        SpeechDetectionService service(*env.defaults, env.clock, nullptr);
        env.defaults->set(QStringLiteral("SpeechDetectionEnabled"), true);
        service.startDetection(kEnglish, KeyUsed(), env.clock.now(), false, false);
        QVERIFY(!service.isUsingInternalRecognizer());
        env.clock.advance(300);
        service.analyzeAudioForSpeech(ConstantBuffer(0.05f).view());
        QVERIFY(service.isSpeechDetected());
        service.stopDetection();
    }

    void unsupportedBuffersWarnOncePerRun() {
        Fixture f;
        f.start(false);
        // A buffer with a frame count and a rate but no sample pointer of either format.
        const AudioSamples odd{nullptr, nullptr, 1024, 48000};
        f.service.analyzeAudioForSpeech(odd);
        f.service.analyzeAudioForSpeech(odd);
        QCOMPARE(f.logs.lines().count("⚠️ analyzeAudioForSpeech: Unsupported buffer format (No Float/Int16 data)"), 1);
        // Restarting without a stop in between re-arms the warning, hence two in total after three
        // such buffers.
        f.start(false);
        f.service.analyzeAudioForSpeech(odd);
        QCOMPARE(f.logs.lines().count("⚠️ analyzeAudioForSpeech: Unsupported buffer format (No Float/Int16 data)"), 2);
        QCOMPARE(f.service.maxRMS(), 0.0f);
    }

    void missingStartTimeIgnoresEveryBuffer() {
        Fixture f;
        // An invalid QDateTime leaves nothing to measure buffer times from, so even a loud buffer
        // must leave the maximum level untouched. Unlike the format warning, this one is repeated
        // for each buffer.
        f.service.startDetection(kEnglish, KeyUsed(), QDateTime(), false, true);
        const ConstantBuffer loud(0.5f);
        f.service.analyzeAudioForSpeech(loud.view());
        f.service.analyzeAudioForSpeech(loud.view());
        QCOMPARE(f.logs.lines().count("⚠️ analyzeAudioForSpeech called but recordingStartTime is nil"), 2);
        QCOMPARE(f.service.maxRMS(), 0.0f);
    }

    void stopReportsMergedSegmentsAndKeepsResults() {
        Fixture f;
        f.start(false);
        f.feedAt(1.5, 0.01f);   // (1.0, 2.0)
        // 1.5 s after the end at 2.0, so a second raw segment opens. At the stop each one is
        // padded by 0.8 s on both sides, giving (0.2, 2.8) and (2.2, 4.8); they overlap and are
        // reported as the single (0.2, 4.8).
        f.feedAt(3.5, 0.002f);  // (3.0, 4.0)
        f.env.clock.advance(500);
        f.service.stopDetection();
        QVERIFY(f.logs.contains("🛑 SpeechDetectionService: Stopping detection"));
        // 3.5 s up to the last buffer plus the 500 ms advance. The detection itself came from the
        // 0.01 buffer; 0.002 is below the trigger.
        QVERIFY(f.logs.contains("🏁 Speech detection stopped after 4000ms - Speech detected: true"));
        QCOMPARE(f.delegate.completions.size(), 1);
        QCOMPARE(f.delegate.completions.first().size(), 1);
        QVERIFY(qAbs(f.delegate.completions.first().first().start - 0.2) < 1e-9);
        QVERIFY(qAbs(f.delegate.completions.first().first().end - 4.8) < 1e-9);
        QVERIFY(!f.service.isDetecting());
        // Stopping ends the run but keeps its verdict and maximum level, so callers can read them
        // afterwards; the next start is what clears them.
        QVERIFY(f.service.isSpeechDetected());
        QCOMPARE(f.service.maxRMS(), 0.01f);
        // The recogniser is told to stop although this run never started it, so stopping an idle
        // recogniser has to be harmless.
        QCOMPARE(f.recognizer.log(), QStringList{"stop"});
        f.service.stopDetection();  // a second stop does nothing
        QCOMPARE(f.delegate.completions.size(), 1);
    }

    void stopWithoutStartDoesNothing() {
        Fixture f;
        f.service.stopDetection();
        QVERIFY(f.delegate.completions.isEmpty());
        QVERIFY(!f.logs.contains("🛑 SpeechDetectionService: Stopping detection"));
        QVERIFY(f.recognizer.log().isEmpty());
    }

    void newStartResetsTheRun() {
        Fixture f;
        f.start(false);
        f.feedAt(0.3, 0.05f);
        QVERIFY(f.service.isSpeechDetected());
        // Starts over without stopping first; nothing of the earlier run may carry across.
        f.start(false);
        QVERIFY(!f.service.isSpeechDetected());
        QCOMPARE(f.service.maxRMS(), 0.0f);
        QCOMPARE(f.service.confidenceLevel(), Level::silence);
        QVERIFY(f.service.speechSegments().isEmpty());
    }

    // Each segment is widened by 0.8 s on both sides, with the start held at zero, so two segments
    // join when the gap between them is at most 1.6 s. In the touching row, 1.0 + 0.8 and 2.6 -
    // 0.8 both give 1.8, which counts as joined. In the contained row the second becomes (1.2,
    // 3.3), and taking its end blindly would cut the first one short of 4.8.
    void merging_data() {
        QTest::addColumn<QList<SpeechSegment>>("raw");
        QTest::addColumn<QList<SpeechSegment>>("merged");
        QTest::newRow("empty") << QList<SpeechSegment>{} << QList<SpeechSegment>{};
        QTest::newRow("padding joins a 1 s gap")
            << QList<SpeechSegment>{{1.0, 1.5}, {2.5, 3.0}} << QList<SpeechSegment>{{0.2, 3.8}};
        QTest::newRow("a 2.2 s gap stays apart, start clamped at 0")
            << QList<SpeechSegment>{{0.3, 0.8}, {3.0, 3.5}} << QList<SpeechSegment>{{0.0, 1.6}, {2.2, 4.3}};
        QTest::newRow("sorted by start first")
            << QList<SpeechSegment>{{5.0, 5.5}, {1.0, 1.5}} << QList<SpeechSegment>{{0.2, 2.3}, {4.2, 6.3}};
        QTest::newRow("padded ends that touch merge")
            << QList<SpeechSegment>{{0.5, 1.0}, {2.6, 3.0}} << QList<SpeechSegment>{{0.0, 3.8}};
        QTest::newRow("a contained segment keeps the larger end")
            << QList<SpeechSegment>{{1.0, 4.0}, {2.0, 2.5}} << QList<SpeechSegment>{{0.2, 4.8}};
    }
    void merging() {
        QFETCH(QList<SpeechSegment>, raw);
        QFETCH(QList<SpeechSegment>, merged);
        LogCapture logs;
        const QList<SpeechSegment> result = SpeechDetectionService::mergeSpeechSegmentsWithPadding(raw);
        QCOMPARE(result.size(), merged.size());
        for (int i = 0; i < result.size(); ++i) {
            // Padding is floating-point arithmetic, and 1.0 - 0.8 is not exactly 0.2, so times are
            // compared within a small tolerance.
            QVERIFY(qAbs(result[i].start - merged[i].start) < 1e-9);
            QVERIFY(qAbs(result[i].end - merged[i].end) < 1e-9);
        }
        if (raw.isEmpty()) {
            QVERIFY(logs.lines().isEmpty());
        } else {
            QVERIFY(logs.contains(QStringLiteral("🔀 Merged %1 segments into %2 padded segments")
                                      .arg(raw.size())
                                      .arg(merged.size())));
        }
    }

    // Buffers arrive on a second thread while this one delivers the recogniser's signal and stops
    // the run. The level of 0.01 is above the trigger, so the level detector could claim a
    // detection too once the recogniser has stopped; whatever the interleaving, the delegate must
    // hear of exactly one.
    void analysisOnAnotherThreadWhileStopping() {
        Fixture f;
        f.start(true);
        std::jthread audio([&f] {
            const ConstantBuffer buffer(0.01f);
            for (int i = 0; i < 2000; ++i) f.service.analyzeAudioForSpeech(buffer.view());
        });
        f.recognizer.emitSpeechStart();
        f.service.stopDetection();
        // Joining before the checks means no callback can still be writing to the delegate's lists
        // while they are read.
        audio.join();
        QVERIFY(f.service.isSpeechDetected());
        QCOMPARE(f.delegate.detections.size(), 1);
    }
};

WT_TEST(TestSpeechDetection)
#include "TestSpeechDetection.moc"
