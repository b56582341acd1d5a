#include "NetRig.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using localservice::ScriptedReply;

namespace {
TranscriptionService::Request simpleRequest(const QString& fileName = QStringLiteral("wt-test-rec.m4a")) {
    TranscriptionService::Request r;
    r.audioData = QByteArray(8000, 'a');
    r.fileName = fileName;
    r.localUID = QStringLiteral("L-9");
    return r;
}
}  // namespace

class TestTranscriptionService : public QObject {
    Q_OBJECT
private slots:
    void defaultReplyOfTheStandInService() {
        NetRig rig;
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.response);
        QCOMPARE(result.response->message, QStringLiteral("Stand-in transcription"));
        QCOMPARE(result.response->mode, QStringLiteral("transcription"));
        QCOMPARE(result.response->localUID, QStringLiteral("L-9"));
        QCOMPARE(result.response->audioLength, 1.0);
        QVERIFY(!result.response->isOffline);
    }

    void unknownStatusSendsAsOnline() {
        NetRig rig;
        QCOMPARE(rig.monitor.currentStatus(), NetworkStatus::unknown);
        QVERIFY(rig.transcribe(simpleRequest()).response);
        QCOMPARE(rig.service.requests("POST", "/api/transcribe").size(), 1);
    }

    void tokenFollowsTheTokenInUseAndIsDroppedAtSignOut() {
        NetRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("first-token")));
        QVERIFY(rig.transcribe(simpleRequest()).response);
        QVERIFY(rig.logs.contains("🔄 API Key updated from external source, refreshing..."));
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("second-token")));
        QVERIFY(rig.transcribe(simpleRequest()).response);
        rig.tokens.removeStoredToken();  // sign-out
        rig.transcribe(simpleRequest());
        const auto recorded = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(recorded.size(), 3);
        QCOMPARE(recorded[0].header("authorization"), QByteArray("Bearer first-token"));
        QCOMPARE(recorded[1].header("authorization"), QByteArray("Bearer second-token"));
        // After sign-out the earlier token must not travel any more.
        QVERIFY(recorded[2].header("authorization").isEmpty());
        QVERIFY(rig.client().apiKey().isEmpty());
        const QString all = rig.logs.lines.join('\n');
        QVERIFY(!all.contains("first-token"));
        QVERIFY(!all.contains("second-token"));
    }

    void unauthorizedIsNotANetworkError() {
        NetRig rig;
        rig.service.enqueue("POST", "/api/transcribe", ScriptedReply::json(401, R"({"error":"no"})"));
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        QCOMPARE(result.error->kind(), TranscriptionError::Kind::unauthorizedError);
        QCOMPARE(result.error->payload(), QStringLiteral("Action Unauthorized - Enter Correct API Token"));
    }

    void refusedPortIsServerUnavailable() {
        NetRig rig;
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), QStringLiteral("Network Error: Transcription server is currently unavailable"));
        QVERIFY(rig.logs.anyStartsWith("❌ Transcription: Server Connection Error: "));
    }

    void plainHttpServiceElsewhereIsRefusedWithoutSending() {
        NetRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://service.example.invalid"));
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), QStringLiteral("Network Error: Secure connection required"));
    }

    void serverTiming_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("120ms") << QByteArray("120ms") << true;
        QTest::newRow("decimal point") << QByteArray("120.5ms") << false;
        QTest::newRow("absent") << QByteArray() << false;
    }
    void serverTiming() {
        QFETCH(QByteArray, header);
        QFETCH(bool, parsed);
        NetRig rig;
        ScriptedReply reply = ScriptedReply::json(200, R"({"success":true,"message":"x"})");
        if (!header.isEmpty()) reply.headers.append(qMakePair(QByteArray("X-Response-Time"), header));
        rig.service.enqueue("POST", "/api/transcribe", reply);
        QVERIFY(rig.transcribe(simpleRequest()).response);
        // Virtual time does not move during the upload: total 0, server 120, upload -120.
        if (parsed)
            QVERIFY(rig.logs.contains("⏱️ [Transcription API] Total: 0ms, Server: 120ms, Upload: -120ms"));
        else
            QVERIFY(rig.logs.contains("⏱️ [Transcription API] Total: 0ms (no server timing header)"));
    }

    void requestTimeOutIsTheTranscriptionTimeoutMessage() {
        NetRig rig;
        // Tuned session with a short time-out so the test stays quick.
        APISessionManager sessions(*rig.env.defaults, rig.env.clock, rig.monitor, rig.timingLog, rig.records,
                                   rig.notifications, [] {
                                       auto c = HttpSession::tunedConfiguration();
                                       c.resourceTimeoutMs = 300;
                                       return std::make_unique<HttpSession>(c);
                                   });
        TranscriptionService::Dependencies d;
        d.defaults = rig.env.defaults.get();
        d.clock = &rig.env.clock;
        d.sessions = &sessions;
        d.network = &rig.monitor;
        d.tokens = &rig.tokens;
        d.styles = &rig.styles;
        d.corrections = &rig.corrections;
        d.offline = &rig.offline;
        d.deviceIds = rig.deviceIds.get();
        d.languages = &rig.languages;
        d.aiKeys = &rig.aiKeys;
        d.notifications = &rig.notifications;
        TranscriptionService client(d);
        ScriptedReply slow = ScriptedReply::json(200, R"({"success":true,"message":"late"})");
        slow.delayMs = 2000;
        rig.service.enqueue("POST", "/api/transcribe", slow);
        std::optional<TranscriptionService::Result> result;
        client.attemptTranscription(simpleRequest(), [&result](const TranscriptionService::Result& r) { result = r; });
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 3000);
        QVERIFY(result->error);
        QCOMPARE(result->error->description(), QStringLiteral("Network Error: Transcription request timed out"));
    }

    void offlineWithoutOfflineModeFailsAndWritesNothing() {
        NetRig rig;
        rig.goOffline();
        const QString name = QStringLiteral("wt-offline-none-%1.m4a").arg(QCoreApplication::applicationPid());
        const QString path = QDir(QDir::tempPath()).filePath(name);
        QFile::remove(path);
        const auto result = rig.transcribe(simpleRequest(name));
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), QStringLiteral("Network Error: Network is offline."));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(rig.service.requests("POST", "/api/transcribe").size(), 0);
    }

    void offlineRecognitionResult() {
        NetRig rig;
        rig.env.defaults->set(TranscriptionService::kOfflineModeKey, true);
        QString seenFile;
        QByteArray seenBytes;
        rig.offline.setRecognizer([&seenFile, &seenBytes](const QString& file, QString*) -> std::optional<QString> {
            seenFile = file;
            QFile f(file);
            if (f.open(QIODevice::ReadOnly)) seenBytes = f.readAll();
            return QStringLiteral("offline words");
        });
        rig.goOffline();
        // A name with folders in it stays inside the temporary folder.
        const QString name = QStringLiteral("wt-offline-ok-%1.m4a").arg(QCoreApplication::applicationPid());
        const auto result = rig.transcribe(simpleRequest("../../" + name));
        QVERIFY(result.response);
        QCOMPARE(result.response->message, QStringLiteral("offline words"));
        QVERIFY(result.response->isOffline);
        QVERIFY(!result.response->wordTimings);
        QCOMPARE(result.response->mode, QStringLiteral("transcription"));
        QCOMPARE(result.response->localUID, QStringLiteral("L-9"));
        QCOMPARE(seenFile, QDir(QDir::tempPath()).filePath(name));
        QCOMPARE(seenBytes.size(), 8000);
        QVERIFY(!QFile::exists(seenFile));
    }

    void offlineRecognitionWithoutSpeechFails() {
        NetRig rig;
        rig.env.defaults->set(TranscriptionService::kOfflineModeKey, true);
        rig.offline.setRecognizer([](const QString&, QString*) -> std::optional<QString> { return std::nullopt; });
        rig.goOffline();
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), QStringLiteral("Network Error: Network offline and local transcription failed."));
        QVERIFY(rig.logs.contains("❌ Offline transcription failed: No speech detected"));
    }

    void modelSetting_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("model");
        QTest::newRow("known stays") << QVariant("whisper-large-v3") << "whisper-large-v3";
        QTest::newRow("unknown is replaced") << QVariant("my-model") << "distil-whisper-large-v3-en";
        QTest::newRow("absent gets the default") << QVariant() << "distil-whisper-large-v3-en";
    }
    void modelSetting() {
        QFETCH(QVariant, stored);
        QFETCH(QString, model);
        NetRig rig;
        if (stored.isValid()) rig.env.defaults->set("SelectedModel", stored);
        QCOMPARE(rig.client().model(), model);
        QCOMPARE(rig.env.defaults->stringOr("SelectedModel"), model);
    }

    void modelInfo() {
        QCOMPARE(TranscriptionService::getModelInfo("gpt-4o-transcribe").name, QStringLiteral("GPT-4o Transcribe"));
        QCOMPARE(TranscriptionService::getModelInfo("whisper-large-v3-turbo").description,
                 QStringLiteral("Fastest processing, optimized for real-time transcription"));
        const auto unknown = TranscriptionService::getModelInfo("x");
        QCOMPARE(unknown.name, QStringLiteral("Unknown Model"));
        QCOMPARE(unknown.description, QStringLiteral("Custom or unknown model"));
    }

    void uploadReusesTheWarmedConnection() {
        NetRig rig;
        rig.sessions.markKeyRelease();
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        rig.sessions.warmupConnection();
        QVERIFY(warmed.wait(3000));
        QVERIFY(rig.transcribe(simpleRequest()).response);
        const auto ping = rig.service.requests("HEAD", "/api/ping");
        const auto upload = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(ping.size(), 1);
        QCOMPARE(upload.size(), 1);
        QCOMPARE(upload[0].connectionId, ping[0].connectionId);
        QVERIFY(rig.records.currentRecord());
        QVERIFY(rig.records.currentRecord()->connectionReused);
        QVERIFY(rig.logs.anyStartsWith("📊 [Network Metrics] Connection: REUSED"));
    }
};

WT_TEST(TestTranscriptionService)
#include "TestTranscriptionService.moc"
