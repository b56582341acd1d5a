#include "NetRig.h"
#include "support/TestRegistry.h"

#include <QSignalSpy>
#include <QTest>

using localservice::ScriptedReply;
Q_DECLARE_METATYPE(TranscriptionResponse)
Q_DECLARE_METATYPE(ProcessingMode)

namespace {
TranscriptionService::Request requestFor(ProcessingMode mode) {
    TranscriptionService::Request r;
    r.audioData = QByteArray(1600, 'a');
    r.fileName = QStringLiteral("rec.m4a");
    r.localUID = QStringLiteral("L-1");
    r.mode = mode;
    return r;
}

TranscriptionResponse base(const QString& message, const QString& mode) {
    TranscriptionResponse r;
    r.message = message;
    r.localUID = QStringLiteral("L-1");
    r.mode = mode;
    return r;
}
}  // namespace

// Each reply of the service, sent over a real socket, and what the client makes of it.
class TestTranscriptionReply : public QObject {
    Q_OBJECT
private slots:
    void replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<ProcessingMode>("mode");
        QTest::addColumn<bool>("privacy");
        QTest::addColumn<TranscriptionResponse>("expected");
        QTest::addColumn<QString>("error");
        const TranscriptionResponse none;
        const auto T = ProcessingMode::transcribeOnly;

        QTest::newRow("message with requested mode as fallback")
            << 200 << QByteArray(R"({"success":true,"message":"Hello world","uid":"u1"})") << T << false
            << [] { auto r = base("Hello world", "transcription"); r.uid = "u1"; return r; }() << "";
        QTest::newRow("text object: processed wins, raw kept")
            << 200 << QByteArray(R"({"success":true,"text":{"audio_transcription":"raw words","processed_transcription":"Clean words.","context":"ctx"}})")
            << T << false
            << [] {
                   auto r = base("Clean words.", "transcription");
                   r.audioTranscription = "raw words";
                   r.processedTranscription = "Clean words.";
                   r.context = "ctx";
                   return r;
               }()
            << "";
        QTest::newRow("top-level message wins over text object")
            << 200 << QByteArray(R"({"success":true,"message":"Top","text":{"audio_transcription":"raw","processed_transcription":"proc"}})")
            << T << false
            << [] {
                   auto r = base("Top", "transcription");
                   r.audioTranscription = "raw";
                   r.processedTranscription = "proc";
                   return r;
               }()
            << "";
        QTest::newRow("not accepted: message becomes the api error")
            << 200 << QByteArray(R"({"message":"Quota exhausted"})") << T << false << none << "API Error: Quota exhausted";
        QTest::newRow("not accepted without message")
            << 200 << QByteArray(R"({"success":false})") << T << false << none << "API Error: Unknown error";
        QTest::newRow("pending 201 queued")
            << 201 << QByteArray(R"({"success":true,"status":"Queued","uid":"p1","mode":"processing","created_at":"2026-01-01","language":"en","audioLength":2.5,"words":[{"word":"a","start":0,"end":1}]})")
            << ProcessingMode::detectIntent << false
            << [] {
                   TranscriptionResponse r;
                   r.message = "[Processing...]";
                   r.isPending = true;
                   r.status = "Queued";
                   r.uid = "p1";
                   r.mode = "processing";
                   r.createdAt = "2026-01-01";
                   r.language = "en";
                   r.audioLength = 2.5;
                   r.localUID = "L-1";
                   return r;
               }()
            << "";
        QTest::newRow("the same reply with 200 has no text")
            << 200 << QByteArray(R"({"success":true,"status":"Queued"})") << T << false << none << "No message text received";
        QTest::newRow("201 queued but not accepted fails first")
            << 201 << QByteArray(R"({"status":"queued"})") << T << false << none << "API Error: Unknown error";
        QTest::newRow("processing answered as transcription is overridden")
            << 200 << QByteArray(R"({"success":true,"message":"x","mode":"transcription"})") << ProcessingMode::detectIntent
            << false << base("x", "processing") << "";
        QTest::newRow("translation answered as transcription is kept")
            << 200 << QByteArray(R"({"success":true,"message":"x","mode":"transcription"})") << ProcessingMode::translation
            << false << base("x", "transcription") << "";
        QTest::newRow("privacy on, no text")
            << 200 << QByteArray(R"({"success":true})") << T << true
            << base("[Privacy Mode - Text Not Stored]", "transcription") << "";
        QTest::newRow("privacy off, no text")
            << 200 << QByteArray(R"({"success":true})") << T << false << none << "No message text received";
        QTest::newRow("coordinates without text or success")
            << 200 << QByteArray(R"({"success":false,"coordinates":{"x":10,"y":20.5}})") << ProcessingMode::screenIntelligence
            << false
            << [] {
                   auto r = base("", "screen_intelligence");
                   r.coordinates = QMap<QString, double>{{"x", 10}, {"y", 20.5}};
                   return r;
               }()
            << "";
        QTest::newRow("coordinates object with a text member gives x and y")
            << 200 << QByteArray(R"({"found":true,"message":"m","coordinates":{"x":1,"y":2,"label":"OK"}})")
            << ProcessingMode::screenIntelligence << false
            << [] {
                   auto r = base("m", "screen_intelligence");
                   r.coordinates = QMap<QString, double>{{"x", 1}, {"y", 2}};
                   return r;
               }()
            << "";
        QTest::newRow("cursor and screen_cursor")
            << 200 << QByteArray(R"({"cursor":{"x":5,"y":6},"message":"CURSOR:ok","screen_cursor":{"x":1,"y":2,"center_x":3,"center_y":4.5,"width":7,"height":8}})")
            << ProcessingMode::screenIntelligence << false
            << [] {
                   auto r = base("CURSOR:ok", "screen_intelligence");
                   r.coordinates = QMap<QString, double>{{"x", 5}, {"y", 6}};
                   ScreenCursorData sc;
                   sc.x = 1;
                   sc.y = 2;
                   sc.centerX = 3;
                   sc.width = 7;
                   sc.height = 8;
                   sc.found = false;
                   r.screenCursorData = sc;
                   return r;
               }()
            << "";
        QTest::newRow("estimated word timings")
            << 200 << QByteArray(R"({"success":true,"message":"one two\nthree","audioLength":1.5})") << T << false
            << [] {
                   auto r = base("one two\nthree", "transcription");
                   r.audioLength = 1.5;
                   r.wordTimings = QList<WordTiming>{{"one", 0.0, 0.5}, {"two", 0.5, 0.5}, {"three", 1.0, 0.5}};
                   return r;
               }()
            << "";
        QTest::newRow("explicit words, bad item skipped")
            << 200 << QByteArray(R"({"success":true,"message":"a b","audioLength":9,"words":[{"word":"a","start":0},{"word":"b","start":1,"end":1.5}]})")
            << T << false
            << [] {
                   auto r = base("a b", "transcription");
                   r.audioLength = 9;
                   r.wordTimings = QList<WordTiming>{{"b", 1.0, 0.5}};
                   return r;
               }()
            << "";
        QTest::newRow("401") << 401 << QByteArray(R"({"error":"bad token"})") << T << false << none
                             << "Unauthorized: Action Unauthorized - Enter Correct API Token";
        QTest::newRow("403") << 403 << QByteArray("nope") << T << false << none << "API Error: HTTP 403: Forbidden";
        QTest::newRow("500 with body") << 500 << QByteArray("boom") << T << false << none << "API Error: HTTP 500: boom";
        QTest::newRow("500 with invalid UTF-8") << 500 << QByteArray("\xff\xfe") << T << false << none
                                                << "API Error: HTTP 500: Unknown error";
        QTest::newRow("top-level list") << 200 << QByteArray("[1,2]") << T << false << none
                                        << "Invalid response from transcription service";
        QTest::newRow("empty body") << 200 << QByteArray() << T << false << none
                                    << "Invalid response from transcription service";
    }
    void replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(ProcessingMode, mode);
        QFETCH(bool, privacy);
        QFETCH(TranscriptionResponse, expected);
        QFETCH(QString, error);
        NetRig rig;
        rig.env.defaults->set("PrivacyModeEnabled", privacy);
        rig.service.enqueue("POST", "/api/transcribe", ScriptedReply::json(status, body));
        const auto result = rig.transcribe(requestFor(mode));
        if (error.isEmpty()) {
            QVERIFY2(result.response, qPrintable(result.error ? result.error->description() : "no result"));
            QCOMPARE(result.response->message, expected.message);
            QCOMPARE(result.response->wordTimings, expected.wordTimings);
            QCOMPARE(result.response->coordinates, expected.coordinates);
            QVERIFY(*result.response == expected);
        } else {
            QVERIFY(!result.response);
            QVERIFY(result.error);
            QCOMPARE(result.error->description(), error);
        }
    }

    void correctionsApplyToTheMessageNotTheTimings() {
        NetRig rig;
        rig.corrections.setRules({{"teh", "the"}});
        rig.service.enqueue("POST", "/api/transcribe",
                            ScriptedReply::json(200, R"({"success":true,"message":"teh cat","audioLength":1})"));
        const auto result = rig.transcribe(requestFor(ProcessingMode::transcribeOnly));
        QVERIFY(result.response);
        QCOMPARE(result.response->message, QStringLiteral("the cat"));
        QCOMPARE(result.response->wordTimings->first().word, QStringLiteral("teh"));
        QCOMPARE(rig.corrections.rules().first().useCount, 1);
    }

    void allTimeTotalsAreStoredAndPosted() {
        NetRig rig;
        QSignalSpy posted(&rig.notifications, &NotificationCenter::posted);
        rig.service.enqueue("POST", "/api/transcribe",
                            ScriptedReply::json(200, R"({"success":true,"message":"x","credits_usage":{}})"));
        auto result = rig.transcribe(requestFor(ProcessingMode::transcribeOnly));
        QVERIFY(result.response);
        QCOMPARE(rig.client().lastAllTimeStats(), (AllTimeStats{0, 0, "0 minutes"}));
        bool seen = false;
        for (const auto& args : posted)
            if (args.at(0).toString() == "AllTimeStatsUpdated") {
                seen = true;
                QCOMPARE(args.at(1).toMap().value("stats").value<AllTimeStats>(), (AllTimeStats{0, 0, "0 minutes"}));
            }
        QVERIFY(seen);

        rig.service.enqueue("POST", "/api/transcribe",
                            ScriptedReply::json(200, R"({"success":true,"message":"x","credits_usage":{"all_time":{"words_used":1200,"time_saved_in_seconds":3.5,"time_saved":{"formatted":"20 minutes"}}}})"));
        result = rig.transcribe(requestFor(ProcessingMode::transcribeOnly));
        QVERIFY(result.response);
        // 3.5 is not an integer: it counts as absent.
        QCOMPARE(rig.client().lastAllTimeStats(), (AllTimeStats{1200, 0, "20 minutes"}));

        // A failed reply stores nothing.
        rig.service.enqueue("POST", "/api/transcribe",
                            ScriptedReply::json(500, R"({"credits_usage":{"all_time":{"words_used":1}}})"));
        result = rig.transcribe(requestFor(ProcessingMode::transcribeOnly));
        QVERIFY(result.error);
        QCOMPARE(rig.client().lastAllTimeStats()->wordsUsed, 1200);
    }
};

WT_TEST(TestTranscriptionReply)
#include "TestTranscriptionReply.moc"
