#include "platform/linux/PulseSoundPlayer.h"
#include "platform/linux/QtSpeechSynthesizer.h"
#include "platform/linux/SphinxSpeechRecognizer.h"
#include "speech/OfflineTranscriptionService.h"
#include "support/DecodedAudio.h"
#include "support/MainLoopGaps.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextToSpeech>
#include <atomic>
#include <mutex>
#include <signal.h>
#include <thread>

namespace {
const QString kSentence = QStringLiteral("hello world. please call the office tomorrow morning.");

QSet<QString> words(const QString& text) {
    QString t = text.toLower();
    for (QChar& c : t)
        if (!c.isLetter()) c = ' ';
    const QStringList list = t.split(' ', Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}
// The share of the sentence's words the recogniser found.
double overlap(const QString& heard) {
    const QSet<QString> reference = words(kSentence);
    return double((reference & words(heard)).size()) / double(reference.size());
}

bool run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The sentence as WAV, as M4A (AAC) and as MP3, in `dir`.
bool makeClips(const QTemporaryDir& dir) {
    const QString wav = dir.filePath("speech.wav");
    return run("espeak-ng", {"-v", "en-us+m3", "-s", "140", "-w", wav, kSentence}) &&
           run("ffmpeg", {"-loglevel", "error", "-y", "-i", wav, "-c:a", "aac", dir.filePath("speech.m4a")}) &&
           run("ffmpeg", {"-loglevel", "error", "-y", "-i", wav, "-c:a", "libmp3lame", dir.filePath("speech.mp3")});
}

bool haveModel() { return QFile::exists(SphinxSpeechRecognizer::kModelDir + "/en-us/mdef"); }
}  // namespace

// Recognition of files beside a live session, the system voice through
// speech-dispatcher, and cloud audio from memory.
class TestSpeechIntegration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY(makeClips(dir));
    }
    // The daemon that libspeechd started for this run ends by the PID it wrote.
    void cleanupTestCase() {
        QFile pidFile(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/speech-dispatcher/pid/speech-dispatcher.pid");
        if (!pidFile.open(QIODevice::ReadOnly)) return;
        bool ok = false;
        const qint64 pid = pidFile.readAll().trimmed().toLongLong(&ok);
        if (ok && pid > 1) ::kill(static_cast<pid_t>(pid), SIGTERM);
    }

    // WAV and M4A both decode to the recogniser's input and are understood, while a live
    // session on the same recogniser goes on undisturbed.
    void filesBesideALiveSession() {
        if (!haveModel()) QSKIP("no en-US model installed");
        SphinxSpeechRecognizer recognizer;
        std::mutex mutex;
        int liveErrors = 0;
        QVERIFY(!recognizer.startListening({"English", "en-US"}, true, [&](const QString&, bool, const auto& error) {
            std::lock_guard lock(mutex);
            if (error) ++liveErrors;
        }));
        for (const char* name : {"speech.wav", "speech.m4a"}) {
            SpeechRecognizer::FileResult result;
            std::thread worker([&] { result = recognizer.recognizeFile(dir.filePath(name), {"English", "en-US"}); });
            worker.join();
            QVERIFY2(!result.error, qPrintable(result.error ? result.error->message : QString()));
            // The packaged model hears this voice poorly ("hello world he told the op the two aren't you",
            // as Debian's own decoder does too); a broken decoding path hears none of it.
            QVERIFY2(overlap(result.text) >= 0.25, qPrintable(QStringLiteral("%1: %2").arg(name, result.text)));
        }
        recognizer.waitUntilDecoded();
        recognizer.stopListening();
        std::lock_guard lock(mutex);
        QCOMPARE(liveErrors, 0);
    }

    // A live on-device session says when speech starts: not during silence, once the clip speaks.
    void liveSessionSignalsTheStartOfSpeech() {
        if (!haveModel()) QSKIP("no en-US model installed");
        const DecodedAudio clip = DecodedAudio::decode(dir.filePath("speech.wav"));
        QVERIFY(clip.ok && !clip.samples.empty());
        TestEnvironment env;
        SphinxSpeechRecognizer recognizer;
        OfflineTranscriptionService service(env.clock);
        service.setStreamingRecognizer(&recognizer);
        LanguageMapper::Language english;
        english.displayName = "English";
        english.primaryLocale = QStringLiteral("en-US");
        std::atomic<int> starts = 0;
        QVERIFY(!service.startStreaming(english, {}, [&starts] { ++starts; }));
        const auto feed = [&](const std::vector<float>& samples) {
            constexpr int kFrames = 1024;  // as the recorder's buffers come
            for (std::size_t at = 0; at < samples.size(); at += kFrames)
                service.appendToStream(AudioSamples::of(samples.data() + at,
                                                        int(std::min<std::size_t>(kFrames, samples.size() - at)),
                                                        clip.sampleRate));
            recognizer.waitUntilDecoded();
        };
        feed(std::vector<float>(std::size_t(clip.sampleRate), 0.0F));
        QCOMPARE(starts.load(), 0);
        feed(clip.samples);
        QCOMPARE(starts.load(), 1);
        service.stopStreaming();
    }

    void fileFailures_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("code");
        QTest::newRow("silence: no speech") << "silence.wav" << "en-US" << SpeechRecognizer::kNoSpeechErrorCode;
        QTest::newRow("not audio") << "text.wav" << "en-US" << SpeechRecognizer::kUnreadableFileErrorCode;
        QTest::newRow("a locale the model does not serve") << "speech.wav" << "de-DE"
                                                           << SpeechRecognizer::kUnavailableErrorCode;
    }
    void fileFailures() {
        QFETCH(QString, file);
        QFETCH(QString, locale);
        QFETCH(int, code);
        if (!haveModel()) QSKIP("no en-US model installed");
        QVERIFY(run("sox", {"-n", "-r", "16000", "-c", "1", "-b", "16", dir.filePath("silence.wav"), "trim", "0", "2"}));
        QFile text(dir.filePath("text.wav"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        QVERIFY(text.write("this is no audio at all") > 0);
        text.close();
        SphinxSpeechRecognizer recognizer;
        const auto result = recognizer.recognizeFile(dir.filePath(file), {"English", locale});
        QVERIFY(result.error);
        QCOMPARE(result.error->code, code);
        QVERIFY(result.text.isEmpty());
    }

    // speech-dispatcher starts on its own socket, speaks into the null sink, and stops at once.
    void systemVoiceThroughSpeechDispatcher() {
        // The sound goes to the sound server: a stream shows while it speaks. The server's
        // events are watched, so a short stream between two looks is not missed.
        QProcess events;
        events.start("pactl", {"subscribe"});
        QVERIFY(events.waitForStarted(10000));
        QByteArray seen;
        const auto saw = [&](const QByteArray& what) {
            seen += events.readAllStandardOutput();
            return seen.contains(what);
        };
        // A change of our own shows when the watch is live.
        QTRY_VERIFY_WITH_TIMEOUT(
            (QProcess::execute("pactl", {"set-sink-mute", "@DEFAULT_SINK@", "toggle"}), saw("'change' on sink #")), 30000);
        QCOMPARE(QProcess::execute("pactl", {"set-sink-mute", "@DEFAULT_SINK@", "0"}), 0);
        QProcess say;
        say.start("spd-say", {"-w", "-o", "espeak-ng", "hello, this is the speech dispatcher"});
        // The first request starts the daemon and its output module: slow on a busy machine.
        QTRY_VERIFY_WITH_TIMEOUT(saw("'new' on sink-input"), 90000);
        events.kill();
        events.waitForFinished(5000);
        QVERIFY(say.waitForFinished(60000));
        QCOMPARE(say.exitStatus(), QProcess::NormalExit);
        QCOMPARE(say.exitCode(), 0);
        QtSpeechSynthesizer voice;
        QVERIFY(voice.isAvailable());
        int finished = 0;
        voice.setFinishedHandler([&finished] { ++finished; });
        // The list is gathered on a thread of its own while the main loop runs on.
        QVERIFY(!voice.voicesListed());
        QVERIFY(voice.voices().isEmpty());
        QObject context;
        bool listed = false;
        MainLoopGaps gaps;
        voice.listVoices(&context, [&listed] { listed = true; });
        // A second view asking while the list is on its way is told with the first.
        bool listedToo = false;
        voice.listVoices(&context, [&listedToo] { listedToo = true; });
        QTRY_VERIFY_WITH_TIMEOUT(listed, 60000);
        QVERIFY(listedToo);
        QVERIFY2(gaps.largestGapMs() < 250, qPrintable(QString::number(gaps.largestGapMs()) + " ms"));
        const auto voices = voice.voices();
        QVERIFY(!voices.isEmpty());
        // One asking once the list is there is told on the next turn, from the list it has.
        bool listedAgain = false;
        voice.listVoices(&context, [&listedAgain] { listedAgain = true; });
        QVERIFY(!listedAgain);
        QTRY_VERIFY_WITH_TIMEOUT(listedAgain, 2000);
        QCOMPARE(voice.voices().size(), voices.size());
        qInfo("%lld voices, %lld of unknown language", qlonglong(voices.size()),
              qlonglong(std::count_if(voices.begin(), voices.end(), [](const auto& v) { return v.language.isEmpty(); })));
        // Qt itself files a voice of a language it cannot name under the C locale, whose code reads "en".
        int unnamed = 0;
        {
            QTextToSpeech raw(QtSpeechSynthesizer::kPreferredEngine);
            for (const QLocale& locale : raw.availableLocales()) {
                if (locale.language() != QLocale::C) continue;
                raw.setLocale(locale);
                for (const QVoice& v : raw.availableVoices()) unnamed += v.locale().language() == QLocale::C ? 1 : 0;
            }
        }
        QCOMPARE(std::count_if(voices.begin(), voices.end(), [](const auto& v) { return v.language.isEmpty(); }),
                 qsizetype(unnamed));
        for (const auto& v : voices) {
            if (v.language.isEmpty()) {
                QCOMPARE(v.id, "C/" + v.name);  // a language the engine cannot name is none, not "en"
            } else {
                QVERIFY2(v.id == v.language + "/" + v.name, qPrintable(v.id));
                QVERIFY2(QLocale(v.language).language() != QLocale::C, qPrintable(v.id));
            }
        }
        // The engine loads on the speaker's thread: the first utterance does not hold the main loop.
        MainLoopGaps speaking;
        voice.speakWith("hello world", voices.first().id);
        QTRY_COMPARE_WITH_TIMEOUT(voice.engineName(), QtSpeechSynthesizer::kPreferredEngine, 30000);
        QVERIFY2(speaking.largestGapMs() < 250, qPrintable(QString::number(speaking.largestGapMs()) + " ms"));
        QTRY_VERIFY_WITH_TIMEOUT(voice.isSpeaking(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 20000);  // Speaking, then Ready by itself
        voice.speak("this sentence is long enough to be cut off in the middle of it");
        QTRY_VERIFY_WITH_TIMEOUT(voice.isSpeaking(), 20000);
        voice.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!voice.isSpeaking(), 2000);
        QCOMPARE(finished, 1);  // a stop is no end of its own
    }

    // An MP3 held in memory plays to its end through the sound server.
    void cloudAudioFromMemory() {
        QFile mp3(dir.filePath("speech.mp3"));
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        PulseSoundPlayer sounds;
        QString error;
        auto player = sounds.openData(mp3.readAll(), &error);
        QVERIFY2(player, qPrintable(error));
        std::optional<bool> outcome;
        player->setFinishedHandler([&outcome](bool ok) { outcome = ok; });
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(outcome.has_value(), 30000);
        QVERIFY(*outcome);
    }

private:
    QTemporaryDir dir;
};

WT_TEST(TestSpeechIntegration)
#include "TestSpeechIntegration.moc"
