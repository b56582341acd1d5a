/*
 * Tests speech recognition on the device, for finished recordings and for live streaming. File
 * tests give OfflineTranscriptionService a function that stands for the recogniser, wait for the
 * single callback and check that it carries either a response or a failure. Streaming tests attach
 * a fake recogniser whose events are raised by hand, which shows which session receives them. The
 * last test goes one layer down and checks how SpeechRecognitionService turns the recogniser's
 * result codes into text or an error.
 */
#include "speech/OfflineTranscriptionService.h"
#include "speech/SpeechRecognitionService.h"
#include "support/FakeSpeechRecognizer.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <QThreadPool>
#include <ctime>

namespace {
// Blocks until the service has answered. The path is only passed along, as the recogniser
// functions used in these tests ignore it, so no such file has to exist.
OfflineTranscriptionService::Result transcribe(OfflineTranscriptionService& service) {
    std::optional<OfflineTranscriptionService::Result> result;
    service.performOfflineTranscription("/tmp/recording.m4a", "local-7", nullptr,
                                        [&result](OfflineTranscriptionService::Result r) { result = std::move(r); });
    // The lambda takes the bare return inside QTRY_VERIFY, which would not compile in this
    // function. After a timeout the caller gets a default result.
    [&] { QTRY_VERIFY(result.has_value()); }();
    return result.value_or(OfflineTranscriptionService::Result{});
}

// Sets TZ for the lifetime of the object.
struct TimeZone {
    // Both members are initialised before the body runs, so they hold the old state and not the
    // new zone. A separate flag is needed because qgetenv gives an empty array both for an unset
    // variable and for an empty one.
    explicit TimeZone(const char* zone) : before(qgetenv("TZ")), had(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        // The C library keeps the zone it has worked out; tzset makes it read TZ again.
        tzset();
    }
    ~TimeZone() {
        // An unset variable must be removed again, since an empty TZ is not the same as none.
        // Without this, later tests in the same process would run in a changed zone.
        if (had) qputenv("TZ", before);
        else qunsetenv("TZ");
        tzset();
    }
    QByteArray before;
    bool had;
};
}  // namespace

// Recognition of a finished recording on the device.
class TestOfflineTranscription : public QObject {
    Q_OBJECT
private slots:
    // The limit is two characters as a reader sees them, not two code units. The accented e is two
    // code units but one character and is refused; the two emoji are four code units but two
    // characters and are accepted.
    void speechNeedsTwoCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("two characters") << "ab" << true;
        QTest::newRow("one character") << "a" << false;
        QTest::newRow("empty: no speech in the file") << "" << false;
        // Blanks count, so a space and one letter reach the limit of two. Trimming first would
        // refuse this text.
        QTest::newRow("counted untrimmed") << " a" << true;
        QTest::newRow("one letter with a combining accent is one character") << QString("e\u0301") << false;
        QTest::newRow("two emoji of two code units each") << QString("👍👍") << true;
    }
    void speechNeedsTwoCharacters() {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        TestEnvironment env;
        OfflineTranscriptionService service(env.clock, [text](const QString&, QString*) { return std::optional(text); });
        const auto result = transcribe(service);
        QCOMPARE(result.response.has_value(), accepted);
        if (accepted) {
            // Accepted text comes back unchanged, with its leading blank.
            QCOMPARE(result.response->message, text);
            return;
        }
        // The failure is checked before it is read, because reading an empty optional is
        // undefined. The code is part of the result: 1 stands for no speech, while a recogniser's
        // own error has code 0.
        QVERIFY(result.failure);
        QCOMPARE(result.failure->domain, QStringLiteral("OfflineTranscription"));
        QCOMPARE(result.failure->code, 1);
        QCOMPARE(result.failure->description, QStringLiteral("No speech detected"));
    }

    // A recogniser that finds nothing to say is no speech, not a failure of its own.
    void noTextIsNoSpeech() {
        TestEnvironment env;
        // Returns no text and leaves the error string untouched. That is what separates this case
        // from recognizerErrorPassesThrough, where the string is filled in.
        OfflineTranscriptionService service(env.clock, [](const QString&, QString*) { return std::optional<QString>(); });
        const auto result = transcribe(service);
        QVERIFY(!result.response);
        QCOMPARE(result.failure->code, 1);
        QCOMPARE(result.failure->description, QStringLiteral("No speech detected"));
    }

    // The reply is an offline transcription reply, stamped in UTC whatever the local zone.
    void replyRecord() {
        // Must come before the wall clock is set, because the local time given there is read in
        // this zone. Berlin is two hours ahead of UTC in May, so 14:00 becomes 12:00:00Z in the
        // reply.
        TimeZone berlin("Europe/Berlin");
        TestEnvironment env;
        env.clock.setWallClock(QDateTime(QDate(2024, 5, 1), QTime(14, 0), Qt::LocalTime));
        LogCapture logs;
        OfflineTranscriptionService service(env.clock,
                                            [](const QString&, QString*) { return std::optional(QStringLiteral("hello there")); });
        const auto result = transcribe(service);
        QVERIFY(result.response);
        const TranscriptionResponse& r = *result.response;
        QCOMPARE(r.createdAt.value_or(QString()), QStringLiteral("2024-05-01T12:00:00Z"));
        QCOMPARE(r.message, QStringLiteral("hello there"));
        // The same text fills both fields, as nothing has processed it in between.
        QCOMPARE(r.audioTranscription.value_or(QString()), QStringLiteral("hello there"));
        QCOMPARE(r.localUID, QStringLiteral("local-7"));
        QCOMPARE(r.mode.value_or(QString()), QStringLiteral("transcription"));
        QVERIFY(r.isOffline);
        QVERIFY(!r.isPending);
        QCOMPARE(r.confidence.value_or(0.0F), 1.0F);
        // What the device cannot know stays absent instead of holding an empty value.
        QVERIFY(!r.uid && !r.context && !r.processedTranscription && !r.audioLength && !r.status && !r.language);
        // The spoken words must not reach the log.
        for (const QString& line : logs.lines()) QVERIFY2(!line.contains("hello"), qPrintable(line));
    }

    // Each streaming session keeps its own last text: a new one starts empty, and a result that a
    // stopped session still delivers late lands in that session, not in the next.
    void streamingTextStaysInItsSession() {
        TestEnvironment env;
        FakeSpeechRecognizer recognizer;
        OfflineTranscriptionService service(env.clock);
        service.setStreamingRecognizer(&recognizer);
        LanguageMapper::Language english;
        english.displayName = "English";
        english.primaryLocale = QStringLiteral("en-US");
        QStringList partial;
        // startStreaming returns an error only when it fails, so an empty return means the session
        // is running.
        QVERIFY(!service.startStreaming(english, [&partial](const QString& t) { partial << t; }, {}));
        recognizer.emitResult("hello");
        recognizer.emitResult("hello world", true);  // the final text comes the same way
        QCOMPARE(partial, (QStringList{"hello", "hello world"}));
        QVERIFY(!service.startStreaming(english, [](const QString&) {}, {}));  // replaces the first
        QVERIFY(service.hasStreamingSession());
        // The second session has heard nothing, so its text is empty. If the last text were kept
        // in the service instead of the session, "hello world" would come back here.
        QCOMPARE(service.stopStreaming(), QString());
        QCOMPARE(service.stopStreaming(), QString());  // idle: harmless
        QVERIFY(!service.hasStreamingSession());
        // Still the two texts from the first session: replacing and stopping sessions delivers
        // nothing more to its callback.
        QCOMPARE(partial.size(), 2);
    }

    // The recogniser's start of speech reaches the session that is listening, and only it.
    void speechStartReachesTheListeningSession() {
        TestEnvironment env;
        FakeSpeechRecognizer recognizer;
        OfflineTranscriptionService service(env.clock);
        service.setStreamingRecognizer(&recognizer);
        LanguageMapper::Language english;
        english.displayName = "English";
        english.primaryLocale = QStringLiteral("en-US");
        int first = 0, second = 0;
        // The text callback may be left empty when only the start of speech matters.
        QVERIFY(!service.startStreaming(english, {}, [&first] { ++first; }));
        recognizer.emitSpeechStart();
        QCOMPARE(first, 1);
        QVERIFY(!service.startStreaming(english, {}, [&second] { ++second; }));
        recognizer.emitSpeechStart();
        // The first count stays at 1, because a replaced session no longer hears the recogniser.
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
        service.stopStreaming();
        recognizer.failStartWith = QStringLiteral("recognizerUnavailable");
        // A failed start returns the recogniser's reason and leaves no session behind, so the
        // speech start raised next finds no listener and the count does not move.
        QCOMPARE(service.startStreaming(english, {}, [&first] { ++first; }), QStringLiteral("recognizerUnavailable"));
        recognizer.emitSpeechStart();
        QCOMPARE(first, 1);
        QVERIFY(!service.hasStreamingSession());
    }

    // The recogniser's failure goes to the caller as it is.
    void recognizerErrorPassesThrough() {
        TestEnvironment env;
        // Writing to the error string and returning no text marks a real failure. The description
        // is passed on word for word with code 0, not turned into "No speech detected".
        OfflineTranscriptionService service(env.clock, [](const QString&, QString* error) -> std::optional<QString> {
            *error = QStringLiteral("The audio file cannot be read.");
            return std::nullopt;
        });
        const auto result = transcribe(service);
        QVERIFY(!result.response);
        QCOMPARE(result.failure->description, QStringLiteral("The audio file cannot be read."));
        QCOMPARE(result.failure->code, 0);
    }

    void fileResultsOfTheRecognizer_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<bool>("error");
        QTest::newRow("text") << 0 << "hello" << "hello" << false;
        // Code 1110 is the one the service treats as silence. It ends as empty text without an
        // error, while code 2 in the next row is still reported.
        QTest::newRow("no speech is empty text, no error") << 1110 << "" << "" << false;
        QTest::newRow("another failure stays one") << 2 << "" << "" << true;
    }
    // A file without speech is empty text; other failures stay failures.
    void fileResultsOfTheRecognizer() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(QString, expectedText);
        QFETCH(bool, error);
        FakeSpeechRecognizer fake;
        // Code 0 builds a result with text and no error; any other code builds one with an error
        // and no text, so the text column matters only for the first row.
        fake.fileResult = code == 0 ? SpeechRecognizer::FileResult{text, std::nullopt}
                                    : SpeechRecognizer::FileResult{{}, SpeechRecognizer::Error{code, "failed"}};
        SpeechRecognitionService service(&fake);
        LanguageMapper::Language english;
        english.displayName = "English";
        english.primaryLocale = QStringLiteral("en-US");
        const auto result = service.transcribeAudioFile("/tmp/a.wav", english, true);
        QCOMPARE(result.text, expectedText);
        QCOMPARE(result.error.has_value(), error);
        // The recogniser is asked with the language's primary locale and not with its display
        // name.
        QCOMPARE(fake.log().last(), QStringLiteral("file /tmp/a.wav en-US"));
    }
};

WT_TEST(TestOfflineTranscription)
#include "TestOfflineTranscription.moc"
