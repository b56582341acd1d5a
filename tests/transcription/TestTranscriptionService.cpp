/*
 * Exercises TranscriptionService from a request to the result handed to its callback, against a
 * local scripted service and a fake on-device recognizer. Online tests queue a reply or install a
 * handler, send, then check the result, the recorded requests and the log lines. Offline tests
 * store the offline-mode setting, set a recognizer and call goOffline() before sending; they
 * follow the temporary audio copy from its creation to its removal. Where a test must act in the
 * middle of a job, semaphores hold the handler or recognizer, and scope guards open them again if
 * a check ends the test early.
 */
#include "NetRig.h"
#include "support/EventDrain.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <sys/stat.h>

using localservice::ScriptedReply;

namespace {
// The 8000 bytes are a number that tests rely on: the log shows them as 7.8 KB and the fake
// recognizer answers "heard 8000". The mode stays at its default, which comes back as
// "transcription".
TranscriptionService::Request simpleRequest(const QString& fileName = QStringLiteral("wt-test-rec.m4a")) {
    TranscriptionService::Request r;
    r.audioData = QByteArray(8000, 'a');
    r.fileName = fileName;
    r.localUID = QStringLiteral("L-9");
    return r;
}

// Points $XDG_RUNTIME_DIR at a folder of the test's own for the life of the object.
class RuntimeFolder {
public:
    // The folder member is declared first, so it exists before its path is exported. The flag is
    // kept apart from the value because qgetenv() returns an empty array both for an unset
    // variable and for one set to nothing.
    RuntimeFolder() : previous_(qgetenv("XDG_RUNTIME_DIR")), hadPrevious_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
    }
    // The body of the destructor runs before the members are destroyed, so the variable is
    // restored before the temporary folder is deleted and does not point at a removed path.
    ~RuntimeFolder() {
        if (hadPrevious_)
            qputenv("XDG_RUNTIME_DIR", previous_);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    QString path() const { return dir_.path(); }
    // Hidden and system entries are listed too, so a leftover under a dotted name or a dangling
    // link would not go unnoticed when a test expects the folder to be empty.
    QStringList entries() const { return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool hadPrevious_;
};

// What the fake recognizer saw of the file it was given, looked at while the job runs.
struct SeenFile {
    // The values have to be taken during recognition, since the copy is deleted before the result
    // is delivered.
    QString path;
    QByteArray bytes;
    unsigned mode = 0;  // permission bits
    bool regular = false;
};
SeenFile look(const QString& path) {
    SeenFile seen;
    seen.path = path;
    struct stat st {};
    // lstat() does not follow links, so a link in place of the copy would be reported as not
    // regular. If the call fails, mode stays 0 and regular stays false, and the later checks fail.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        // Masks away the file type but keeps the set-id and sticky bits, so comparing with 0600
        // rules those out too.
        seen.mode = st.st_mode & 07777;
        seen.regular = S_ISREG(st.st_mode);
    }
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) seen.bytes = f.readAll();
    return seen;
}
}  // namespace

class TestTranscriptionService : public QObject {
    Q_OBJECT
private slots:
    // With nothing queued, the service answers with its built-in reply. The local id sent with the
    // request must come back in the result.
    void defaultReplyOfTheStandInService() {
        NetRig rig;
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.response);
        QCOMPARE(result.response->message, QStringLiteral("Stand-in transcription"));
        QCOMPARE(result.response->mode, QStringLiteral("transcription"));
        QCOMPARE(result.response->localUID, QStringLiteral("L-9"));
        QCOMPARE(result.response->audioLength, 1.0);
        QVERIFY(!result.response->isOffline);
        QVERIFY(rig.logs.contains("🎨 No style applied."));
        QVERIFY(rig.logs.contains("📡 API Response Status: 200"));
        // Sizes in kilobytes of 1024 bytes with one decimal; the build time is real.
        const auto sent = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(sent.size(), 1);
        // Taken from the recorded body, because the upload is larger than the audio by its other
        // parts and delimiters. For the audio alone, 8000 / 1024 = 7.8125 gives the 7.8 in the
        // line.
        const QString body = QString::number(sent[0].body.size() / 1024.0, 'f', 1);
        QVERIFY2(rig.logs.anyStartsWith("📦 [Request] Audio: 7.8 KB, Body: " + body + " KB, Build: "),
                 qPrintable(rig.logs.lines().join('\n')));
    }

    void sameTokenIsNotRefreshedAgain() {
        NetRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("one-token")));
        QVERIFY(rig.transcribe(simpleRequest()).response);
        QVERIFY(rig.transcribe(simpleRequest()).response);
        // The refresh is logged when the stored token differs from the one the client holds. Two
        // uploads with one token must therefore give a single line, while both still carry the
        // token.
        QCOMPARE(rig.logs.lines().count("🔄 API Key updated from external source, refreshing..."), 1);
        const auto recorded = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(recorded.size(), 2);
        QCOMPARE(recorded[1].header("authorization"), QByteArray("Bearer one-token"));
    }

    // Before the monitor has reported anything, the status must not be taken for offline; the
    // request goes out as usual.
    void unknownStatusSendsAsOnline() {
        NetRig rig;
        QCOMPARE(rig.monitor.currentStatus(), NetworkStatus::unknown);
        QVERIFY(rig.transcribe(simpleRequest()).response);
        QCOMPARE(rig.service.requests("POST", "/api/transcribe").size(), 1);
    }

    // The client has to look up the token for each upload: a replaced token is used by the next
    // request, and a removed one is forgotten.
    void tokenFollowsTheTokenInUseAndIsDroppedAtSignOut() {
        NetRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("first-token")));
        QVERIFY(rig.transcribe(simpleRequest()).response);
        QVERIFY(rig.logs.contains("🔄 API Key updated from external source, refreshing..."));
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("second-token")));
        QVERIFY(rig.transcribe(simpleRequest()).response);
        rig.tokens.removeStoredToken();  // sign-out
        // The result is left unchecked, since what counts is the request itself: it is still sent,
        // but must carry no authorization header.
        rig.transcribe(simpleRequest());
        const auto recorded = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(recorded.size(), 3);
        QCOMPARE(recorded[0].header("authorization"), QByteArray("Bearer first-token"));
        QCOMPARE(recorded[1].header("authorization"), QByteArray("Bearer second-token"));
        // After sign-out the earlier token must not travel any more.
        QVERIFY(recorded[2].header("authorization").isEmpty());
        QVERIFY(rig.client().apiKey().isEmpty());
        const QString all = rig.logs.lines().join('\n');
        QVERIFY(!all.contains("first-token"));
        QVERIFY(!all.contains("second-token"));
    }

    void unauthorizedIsNotANetworkError() {
        NetRig rig;
        rig.service.enqueue("POST", "/api/transcribe", ScriptedReply::json(401, R"({"error":"no"})"));
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        // A 401 gets a kind of its own, and its payload is a fixed text rather than the "no" from
        // the service's body.
        QCOMPARE(result.error->kind(), TranscriptionError::Kind::unauthorizedError);
        QCOMPARE(result.error->payload(), QStringLiteral("Action Unauthorized - Enter Correct API Token"));
    }

    void refusedPortIsServerUnavailable() {
        NetRig rig;
        // Redirects the client to a local port that refuses connections. Plain HTTP is accepted
        // for this loopback address, so the attempt gets as far as a connection error.
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://127.0.0.1:%1").arg(refusedPort()));
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), QStringLiteral("Network Error: Transcription server is currently unavailable"));
        QVERIFY(rig.logs.anyStartsWith("❌ Transcription: Server Connection Error: "));
    }

    void plainHttpServiceElsewhereIsRefusedWithoutSending() {
        NetRig rig;
        rig.tokens.saveValidatedToken(Secret(QStringLiteral("tok")));
        // Unlike the loopback address, another host over plain HTTP is turned down before sending.
        // The .invalid domain never resolves, so an actual attempt would end in a different
        // message.
        rig.env.defaults->set(ServiceEndpoints::kBaseUrlKey, QStringLiteral("http://service.example.invalid"));
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), QStringLiteral("Network Error: Secure connection required"));
    }

    // Every accepted row comes to 120 once each "ms" is removed: "12ms0ms" becomes "120". What is
    // left must be a decimal whole number; 0x78 would also be 120 but is refused, as is 120.5.
    void serverTiming_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<bool>("parsed");
        QTest::newRow("120ms") << QByteArray("120ms") << true;
        QTest::newRow("decimal point") << QByteArray("120.5ms") << false;
        QTest::newRow("no unit") << QByteArray("120") << true;
        QTest::newRow("every ms removed") << QByteArray("12ms0ms") << true;
        QTest::newRow("hexadecimal is not decimal") << QByteArray("0x78ms") << false;
        QTest::newRow("absent") << QByteArray() << false;
    }
    void serverTiming() {
        QFETCH(QByteArray, header);
        QFETCH(bool, parsed);
        NetRig rig;
        ScriptedReply reply = ScriptedReply::json(200, R"({"success":true,"message":"x"})");
        // The row for an absent header leaves it out altogether instead of sending it empty. It
        // must end like an unreadable value, with the line that reports no server timing.
        if (!header.isEmpty()) reply.headers.append(qMakePair(QByteArray("X-Response-Time"), header));
        rig.service.enqueue("POST", "/api/transcribe", reply);
        QVERIFY(rig.transcribe(simpleRequest()).response);
        // Virtual time does not move during the upload: total 0, server 120, upload -120.
        if (parsed)
            QVERIFY2(rig.logs.contains("⏱️ [Transcription API] Total: 0ms, Server: 120ms, Upload: -120ms"),
                     qPrintable(rig.logs.lines().join('\n')));
        else
            QVERIFY(rig.logs.contains("⏱️ [Transcription API] Total: 0ms (no server timing header)"));
    }

    // The total from the injected clock, the server time from the header.
    void serverAndUploadTimes() {
        NetRig rig;
        // Moves the injected clock to 1000, so that the start and end stamps checked below are
        // exact numbers.
        rig.env.clock.advance(1000);
        rig.sessions.markKeyRelease();
        QSemaphore gate;
        // Opens the gate if a check ends the test early; otherwise the handler would sit out its
        // ten seconds.
        testing_support::ScopeExit release([&gate] { gate.release(); });
        rig.service.setHandler("POST", "/api/transcribe", [&gate](const localservice::RecordedRequest&) {
            gate.tryAcquire(1, 10000);
            ScriptedReply r = ScriptedReply::json(200, R"({"success":true,"message":"x"})");
            r.headers.append(qMakePair(QByteArray("X-Response-Time"), QByteArray("120ms")));
            return r;
        });
        std::optional<TranscriptionService::Result> result;
        // Called directly rather than through rig.transcribe(), which returns only with a result:
        // the test has to move the clock while the reply is held back.
        rig.client().attemptTranscription(simpleRequest(), [&result](const TranscriptionService::Result& r) { result = r; });
        // The clock may move only after the request has arrived. By then the start is stamped at
        // 1000, and the advance of 450 falls entirely within the call.
        QVERIFY(rig.service.waitForRequests("POST", "/api/transcribe", 1));
        rig.env.clock.advance(450);
        gate.release();
        QTRY_VERIFY(result.has_value());
        QVERIFY(result->response);
        // 1450 - 1000 gives a total of 450 ms, and taking off the 120 ms reported by the server
        // leaves 330 ms for the upload.
        QVERIFY2(rig.logs.contains("⏱️ [Transcription API] Total: 450ms, Server: 120ms, Upload: 330ms"),
                 qPrintable(rig.logs.lines().join('\n')));
        const auto& e2e = rig.sessions.currentE2ETiming();
        QVERIFY(e2e);
        QCOMPARE(e2e->apiCallStartTime, std::optional<std::int64_t>(1000));
        QCOMPARE(e2e->apiCallEndTime, std::optional<std::int64_t>(1450));
    }

    // A refusal that echoes the request's secrets or sets a cookie: only the status,
    // the body's length and the service's message reach the log and the user.
    void refusalKeepsEchoedSecretsOut_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // The user sees the service's message for 422 and 500, but a fixed text for 401 and 403.
        // The log states the message and the body's length for all four.
        QTest::newRow("422") << 422 << "API Error: HTTP 422: Validation failed";
        QTest::newRow("500") << 500 << "API Error: HTTP 500: Validation failed";
        QTest::newRow("401") << 401 << "Unauthorized: Action Unauthorized - Enter Correct API Token";
        QTest::newRow("403") << 403 << "API Error: HTTP 403: Forbidden";
    }
    void refusalKeepsEchoedSecretsOut() {
        QFETCH(int, status);
        QFETCH(QString, error);
        NetRig rig;
        // The body repeats a provider key and private context, in the way a validation error might
        // echo its input. Only the top-level message may be passed on.
        const QByteArray body =
            R"({"message":"Validation failed","errors":{"custom_ai_provider[apikey]":["sk-live-ECHOED-KEY is invalid"]},)"
            R"("received":{"custom_ai_provider[apikey]":"sk-live-ECHOED-KEY","context":"Dentist on Friday, private"}})";
        ScriptedReply reply = ScriptedReply::json(status, body);
        reply.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("session=COOKIE-SECRET; HttpOnly")));
        rig.service.enqueue("POST", "/api/transcribe", reply);
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), error);
        QCOMPARE(rig.service.requests("POST", "/api/transcribe").size(), 1);  // not retried
        // Looks for field and header names besides the secret values, without regard to case, so a
        // line that quotes a fragment of the body or the cookie header is caught too.
        for (const QString& line : rig.logs.lines())
            for (const char* secret : {"ECHOED-KEY", "Dentist", "COOKIE-SECRET", "Set-Cookie", "apikey", "received"})
                QVERIFY2(!line.contains(QLatin1String(secret), Qt::CaseInsensitive), qPrintable(line));
        QVERIFY(rig.logs.contains(QStringLiteral("📡 API Response Status: %1").arg(status)));
        QVERIFY(rig.logs.contains(QStringLiteral("❌ HTTP Error %1").arg(status)));
        QVERIFY2(rig.logs.contains(QStringLiteral("❌ Response body: %1 bytes, message: Validation failed").arg(body.size())),
                 qPrintable(rig.logs.lines().join('\n')));
        QVERIFY2(rig.logs.contains(
                     QStringLiteral("❌ Response headers: Content-Type: application/json, Content-Length: %1").arg(body.size())),
                 qPrintable(rig.logs.lines().join('\n')));
    }

    // The rig's own client is tied to the rig's sessions, so this test assembles a second client
    // by hand. It shares the rig's other parts and differs in its session manager.
    void requestTimeOutIsTheTranscriptionTimeoutMessage() {
        NetRig rig;
        // Tuned session with a short time-out so the test stays quick.
        APISessionManager sessions(*rig.env.defaults, rig.env.clock, rig.monitor, rig.timingLog, rig.records,
                                   rig.notifications, [] {
                                       // Starts from the tuned settings and shortens just the
                                       // overall time limit. At 300 ms it runs out long before the
                                       // reply, which is held back for 2000 ms.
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
        d.corrections = rig.corrections.get();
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
        // The wait of 3000 ms leaves room for the time-out to be reported, and the exact message
        // below tells it apart from a late reply.
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 3000);
        QVERIFY(result->error);
        QCOMPARE(result->error->description(), QStringLiteral("Network Error: Transcription request timed out"));
    }

    // The offline-mode setting is not stored here, so the client has neither a network nor
    // permission to recognise on the device. It must fail without touching the disk or the
    // service.
    void offlineWithoutOfflineModeFailsAndWritesNothing() {
        NetRig rig;
        rig.goOffline();
        const QString name = QStringLiteral("wt-offline-none-%1.m4a").arg(QCoreApplication::applicationPid());
        const QString path = QDir(QDir::tempPath()).filePath(name);
        // Removes a leftover from an earlier process with the same id, which would otherwise make
        // the check for a written file fail.
        QFile::remove(path);
        const auto result = rig.transcribe(simpleRequest(name));
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), QStringLiteral("Network Error: Network is offline."));
        QVERIFY(rig.logs.contains("❌ Network offline and offline mode is disabled."));
        QVERIFY(!rig.logs.contains("⚠️ Network is offline, utilizing on-device transcription..."));
        QVERIFY(!QFile::exists(path));
        QCOMPARE(rig.service.requests("POST", "/api/transcribe").size(), 0);
    }

    void offlineRecognitionResult() {
        NetRig rig;
        rig.env.defaults->set(TranscriptionService::kOfflineModeKey, true);
        QString seenFile;
        QByteArray seenBytes;
        // Reads the file inside the recognizer, because it no longer exists when the result
        // arrives. The test looks at both variables after the result, when the recognizer has
        // finished.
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
        // The recognizer returns plain text, so the result carries no word timings.
        QVERIFY(!result.response->wordTimings);
        QCOMPARE(result.response->mode, QStringLiteral("transcription"));
        QCOMPARE(result.response->localUID, QStringLiteral("L-9"));
        QVERIFY(result.response->confidence);
        QVERIFY(!result.response->isPending);
        // The copy has a name of its own, never the recording's name in the shared folder.
        QVERIFY2(QFileInfo(seenFile).fileName().startsWith("wispertail-offline-"), qPrintable(seenFile));
        QVERIFY(!QFile::exists(QDir(QDir::tempPath()).filePath(name)));
        QCOMPARE(seenBytes, QByteArray(8000, 'a'));
        // The recorded path must be gone, and the bytes read earlier prove that the file did exist
        // and held the whole recording.
        QVERIFY(!QFile::exists(seenFile));
        QVERIFY(rig.logs.contains("⚠️ Network is offline, utilizing on-device transcription..."));
        QCOMPARE(rig.service.requests("POST", "/api/transcribe").size(), 0);
    }

    // The on-device copy: an owner-only file of our own naming in a private folder,
    // gone afterwards, whatever lies in the shared folder under the recording's name.
    void offlineCopyIsPrivate_data() {
        QTest::addColumn<QString>("runtime");  // "own": a folder of the test; "unset"; "file": not a folder
        QTest::addColumn<bool>("speech");
        QTest::newRow("runtime folder, recognised") << "own" << true;
        // The copy must be removed when recognition fails too, so rows without speech run
        // alongside successful ones.
        QTest::newRow("runtime folder, no speech") << "own" << false;
        QTest::newRow("no runtime folder: cache folder") << "unset" << true;
        QTest::newRow("runtime not a folder: cache folder, no speech") << "file" << false;
        // A relative path would depend on the process's current directory, so it is treated like
        // an unset variable and the cache folder is used.
        QTest::newRow("relative runtime: cache folder") << "relative" << true;
    }
    void offlineCopyIsPrivate() {
        QFETCH(QString, runtime);
        QFETCH(bool, speech);
        // Created in every row, even when the variable is changed again below, because its
        // destructor puts the original value back.
        RuntimeFolder folder;
        QTemporaryFile notAFolder;
        // A QTemporaryFile has no name on disk until it is opened, and the "file" row needs that
        // name.
        QVERIFY(notAFolder.open());
        if (runtime == "unset") qunsetenv("XDG_RUNTIME_DIR");
        if (runtime == "file") qputenv("XDG_RUNTIME_DIR", notAFolder.fileName().toLocal8Bit());
        if (runtime == "relative") qputenv("XDG_RUNTIME_DIR", "run");
        const QString expectedFolder =
            runtime == "own" ? folder.path() : QStandardPaths::writableLocation(QStandardPaths::CacheLocation);

        // What another user may have planted in the shared folder: a file at the
        // recording's name, and a link at it to a file of the user's.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString shared = QDir::tempPath();
        const QString plantedName = "wt-planted-" + pid + ".m4a";
        const QString linkName = "wt-link-" + pid + ".m4a";
        QTemporaryDir victimDir;
        const QString victim = victimDir.filePath("notes.txt");
        const QString planted = QDir(shared).filePath(plantedName);
        const QString link = QDir(shared).filePath(linkName);
        // Removing the link deletes the link itself and not the file it points to. The target lies
        // in a temporary folder that cleans up after itself.
        testing_support::ScopeExit cleanup([planted, link] {
            QFile::remove(planted);
            QFile::remove(link);
        });
        {
            // The inner scope closes both files, so their contents are on disk before the client
            // starts.
            QFile f(planted);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(f.write("planted"), qint64(7));
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            QCOMPARE(v.write("mine"), qint64(4));
        }
        // QFile::link() fails if the name is already taken, so a leftover has to go first.
        QFile::remove(link);
        QVERIFY(QFile::link(victim, link));

        NetRig rig;
        rig.env.defaults->set(TranscriptionService::kOfflineModeKey, true);
        QMutex mutex;
        QList<SeenFile> seen;
        // The recognizer runs on another thread, so the list it shares with the test is guarded by
        // the mutex. The file is examined before the lock is taken.
        rig.offline.setRecognizer([&mutex, &seen, speech](const QString& file, QString*) -> std::optional<QString> {
            const SeenFile s = look(file);
            QMutexLocker locker(&mutex);
            seen.append(s);
            if (!speech) return std::nullopt;
            return QStringLiteral("heard %1").arg(s.bytes.size());
        });
        rig.goOffline();
        // The two requests run one after the other, first under the planted file's name, then
        // under the link's. Code that wrote to the recording's name would overwrite the first or
        // write through the second.
        for (const QString& name : {plantedName, linkName}) {
            // The copy is gone by the time the result is delivered.
            std::optional<TranscriptionService::Result> result;
            bool copyLeft = true;
            // Looks for the copy inside the callback, because a check after the wait could miss a
            // file that is deleted slightly too late.
            rig.client().attemptTranscription(simpleRequest(name), [&](const TranscriptionService::Result& r) {
                QMutexLocker locker(&mutex);
                // An empty list would also read as nothing left, which is why the number of
                // recorded files is checked after the loop.
                copyLeft = !seen.isEmpty() && QFile::exists(seen.last().path);
                result = r;
            });
            QTRY_VERIFY(result.has_value());
            QVERIFY(!copyLeft);
            if (speech) {
                QVERIFY(result->response);
                QCOMPARE(result->response->message, QStringLiteral("heard 8000"));
            } else {
                QVERIFY(result->error);
                QCOMPARE(result->error->payload(), QStringLiteral("Network offline and local transcription failed."));
            }
        }
        QMutexLocker locker(&mutex);
        QCOMPARE(seen.size(), 2);
        for (const SeenFile& s : seen) {
            // Both sides are made absolute, so that different spellings of the folder do not
            // matter.
            QCOMPARE(QFileInfo(s.path).absolutePath(), QFileInfo(expectedFolder).absoluteFilePath());
            QVERIFY2(QFileInfo(s.path).fileName().startsWith("wispertail-offline-"), qPrintable(s.path));
            QVERIFY(s.regular);
            // Owner read and write, with no access for the group or others and no special bits.
            QCOMPARE(s.mode, 0600u);
            QCOMPARE(s.bytes, QByteArray(8000, 'a'));
            QVERIFY2(!QFile::exists(s.path), qPrintable(s.path));
        }
        // Even jobs that run one after the other get different file names.
        QVERIFY(seen[0].path != seen[1].path);
        // Asked only of the test's own folder; the cache folder may hold files that have nothing
        // to do with this test.
        if (runtime == "own") QCOMPARE(folder.entries(), QStringList());
        // The plants are as they were: neither written through, nor removed.
        QFile f(planted);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("planted"));
        QCOMPARE(QFileInfo(link).symLinkTarget(), QFileInfo(victim).absoluteFilePath());
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("mine"));
    }

    // Two jobs with the same recording name overlap while their audio differs in length and
    // content. If they shared a file, at least one would report the wrong size.
    void concurrentOfflineJobsHaveFilesOfTheirOwn() {
        RuntimeFolder folder;
        NetRig rig;
        rig.env.defaults->set(TranscriptionService::kOfflineModeKey, true);
        QMutex mutex;
        QList<SeenFile> seen;
        // One semaphore counts the recognitions that have begun, and the other holds them until
        // the test has looked at the folder.
        QSemaphore inside;
        QSemaphore gate;
        // Both recognitions wait until both have begun, so both copies exist at once.
        rig.offline.setRecognizer([&](const QString& file, QString*) -> std::optional<QString> {
            inside.release();
            gate.tryAcquire(1, 10000);
            // Examined after the gate, when both copies have been written, so one job overwriting
            // the other's file would show up in the bytes.
            const SeenFile s = look(file);
            QMutexLocker locker(&mutex);
            seen.append(s);
            return QStringLiteral("heard %1").arg(s.bytes.size());
        });
        // Two recognitions must be able to wait side by side, however few cores.
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        // With a single worker thread, the second recognition could not start while the first
        // waits at the gate, and the test would never count two.
        pool->setMaxThreadCount(std::max(threads, 4));
        // Declared after the objects that the recognizer captures, so it runs before they are
        // destroyed: it frees waiting jobs, lets them finish, then restores the pool's size. The
        // additional permits on the normal path do no harm.
        testing_support::ScopeExit join([&gate, pool, threads] {
            gate.release(2);
            pool->waitForDone();
            pool->setMaxThreadCount(threads);
        });
        rig.goOffline();
        std::optional<TranscriptionService::Result> first;
        std::optional<TranscriptionService::Result> second;
        auto a = simpleRequest(QStringLiteral("same.m4a"));
        auto b = simpleRequest(QStringLiteral("same.m4a"));
        b.audioData = QByteArray(6000, 'b');
        rig.client().attemptTranscription(a, [&first](const TranscriptionService::Result& r) { first = r; });
        rig.client().attemptTranscription(b, [&second](const TranscriptionService::Result& r) { second = r; });
        // The copy is written before the recognizer is called, so once both have begun, two files
        // must be in the folder.
        QTRY_COMPARE(inside.available(), 2);
        QCOMPARE(folder.entries().size(), 2);
        gate.release(2);
        QTRY_VERIFY(first.has_value() && second.has_value());
        QVERIFY(first->response);
        QVERIFY(second->response);
        QCOMPARE(first->response->message, QStringLiteral("heard 8000"));
        QCOMPARE(second->response->message, QStringLiteral("heard 6000"));
        QMutexLocker locker(&mutex);
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen[0].path != seen[1].path);
        QCOMPARE(folder.entries(), QStringList());
    }

    // Destroys the client in the middle of a recognition. The job still has to delete its copy,
    // and the callback must not run, since whatever it refers to may be gone with the client's
    // owner.
    void offlineCopyIsRemovedWhenTheClientGoesAway() {
        RuntimeFolder folder;
        NetRig rig;
        rig.env.defaults->set(TranscriptionService::kOfflineModeKey, true);
        QSemaphore inside;
        QSemaphore gate;
        rig.offline.setRecognizer([&inside, &gate](const QString&, QString*) -> std::optional<QString> {
            inside.release();
            gate.tryAcquire(1, 10000);
            return QStringLiteral("too late");
        });
        testing_support::ScopeExit join([&gate] {
            gate.release();
            QThreadPool::globalInstance()->waitForDone();
        });
        rig.goOffline();
        bool called = false;
        rig.client().attemptTranscription(simpleRequest(), [&called](const TranscriptionService::Result&) { called = true; });
        // The client may go only after the recognizer has begun; earlier, there might be no copy
        // yet whose removal could be tested.
        QTRY_COMPARE(inside.available(), 1);
        QCOMPARE(folder.entries().size(), 1);
        rig.client_.reset();
        gate.release();
        QTRY_COMPARE(folder.entries(), QStringList());
        // The order matters: the job ends first, then queued events are delivered. Checking sooner
        // could miss a callback that was still waiting in the event queue.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(testing_support::drainPostedEvents());
        QVERIFY(!called);
    }

    void offlineRecognitionWithoutSpeechFails() {
        NetRig rig;
        rig.env.defaults->set(TranscriptionService::kOfflineModeKey, true);
        // Returning no value means that no speech was found. The log names that cause, while the
        // user gets the general message about the failed local transcription.
        rig.offline.setRecognizer([](const QString&, QString*) -> std::optional<QString> { return std::nullopt; });
        rig.goOffline();
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.error);
        QCOMPARE(result.error->description(), QStringLiteral("Network Error: Network offline and local transcription failed."));
        QVERIFY(rig.logs.contains("❌ Offline transcription failed: No speech detected"));
    }

    // An absent or unknown setting falls back to the default model, and a known one is left alone.
    void modelSetting_data() {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("model");
        QTest::newRow("known stays") << QVariant("whisper-large-v3") << "whisper-large-v3";
        QTest::newRow("unknown is replaced") << QVariant("my-model") << "distil-whisper-large-v3-en";
        QTest::newRow("another known one stays") << QVariant("gpt-4o-mini-transcribe") << "gpt-4o-mini-transcribe";
        QTest::newRow("absent gets the default") << QVariant() << "distil-whisper-large-v3-en";
    }
    void modelSetting() {
        QFETCH(QVariant, stored);
        QFETCH(QString, model);
        NetRig rig;
        // An invalid QVariant stands for a setting that was never stored, so nothing is written.
        // This comes before client() is first called, so the client finds the value in place.
        if (stored.isValid()) rig.env.defaults->set("SelectedModel", stored);
        QCOMPARE(rig.client().model(), model);
        // The replacement is also written back, so the stored setting and the model in use agree
        // afterwards.
        QCOMPARE(rig.env.defaults->stringOr("SelectedModel"), model);
        QVERIFY(rig.logs.contains("🧠 Using model: " + TranscriptionService::getModelInfo(model).name));
    }

    void modelInfo_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::newRow("turbo") << "whisper-large-v3-turbo" << "Whisper Large v3 Turbo"
                               << "Fastest processing, optimized for real-time transcription";
        QTest::newRow("distil") << "distil-whisper-large-v3-en" << "Distil-Whisper Large v3 (English)"
                                << "Balanced speed and accuracy, English-optimized";
        QTest::newRow("large") << "whisper-large-v3" << "Whisper Large v3" << "Highest accuracy, supports multiple languages";
        QTest::newRow("gpt-4o") << "gpt-4o-transcribe" << "GPT-4o Transcribe"
                                << "Advanced GPT-4o model for high-quality transcription";
        QTest::newRow("gpt-4o mini") << "gpt-4o-mini-transcribe" << "GPT-4o Mini Transcribe"
                                     << "Compact GPT-4o model for efficient transcription";
        QTest::newRow("unknown") << "x" << "Unknown Model" << "Custom or unknown model";
        // Ids are matched exactly; a known id in other capitals counts as unknown and gets the
        // fallback texts.
        QTest::newRow("letter case counts") << "Whisper-Large-v3" << "Unknown Model" << "Custom or unknown model";
    }
    void modelInfo() {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QFETCH(QString, description);
        const auto info = TranscriptionService::getModelInfo(id);
        QCOMPARE(info.name, name);
        QCOMPARE(info.description, description);
    }

    // Three kinds put their payload, here "p", after a prefix. The other four have a fixed text
    // and are made with of(), which takes no payload.
    void errorDescriptions_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("description");
        using K = TranscriptionError::Kind;
        QTest::newRow("api") << int(K::apiError) << "API Error: p";
        QTest::newRow("network") << int(K::networkError) << "Network Error: p";
        QTest::newRow("unauthorized") << int(K::unauthorizedError) << "Unauthorized: p";
        QTest::newRow("file read") << int(K::fileReadError) << "Failed to read audio file";
        QTest::newRow("empty audio") << int(K::emptyAudioFile) << "Audio file is empty or corrupted";
        QTest::newRow("invalid response") << int(K::invalidResponse) << "Invalid response from transcription service";
        QTest::newRow("empty transcription") << int(K::emptyTranscription) << "No message text received";
    }
    void errorDescriptions() {
        QFETCH(int, kind);
        QFETCH(QString, description);
        using K = TranscriptionError::Kind;
        // The kind travels through the table as an int and is cast back here. A new kind that
        // carries a payload needs its own branch below, or it would be built without one.
        const K k = static_cast<K>(kind);
        const TranscriptionError e = k == K::apiError            ? TranscriptionError::apiError("p")
                                     : k == K::networkError      ? TranscriptionError::networkError("p")
                                     : k == K::unauthorizedError ? TranscriptionError::unauthorizedError("p")
                                                                 : TranscriptionError::of(k);
        QCOMPARE(e.kind(), k);
        QCOMPARE(e.description(), description);
    }

    void uploadReusesTheWarmedConnection() {
        NetRig rig;
        rig.sessions.markKeyRelease();
        // The spy is attached before the warm-up starts, so the signal can't slip past it.
        QSignalSpy warmed(&rig.sessions, &APISessionManager::warmupFinished);
        rig.sessions.warmupConnection();
        QVERIFY(warmed.wait(3000));
        QVERIFY(rig.transcribe(simpleRequest()).response);
        const auto ping = rig.service.requests("HEAD", "/api/ping");
        const auto upload = rig.service.requests("POST", "/api/transcribe");
        QCOMPARE(ping.size(), 1);
        QCOMPARE(upload.size(), 1);
        // The service sees the same connection for the ping and the upload, which proves the reuse
        // from outside. The record and the log line must say the same from the client's side.
        QCOMPARE(upload[0].connectionId, ping[0].connectionId);
        QVERIFY(rig.records.currentRecord());
        QVERIFY(rig.records.currentRecord()->connectionReused);
        QVERIFY(rig.logs.anyStartsWith("📊 [Network Metrics] Connection: REUSED"));
    }

    // A reply past the limit of a JSON reply fails as an invalid response, the rest
    // of it never read; one at the limit is a result. The main thread keeps turning
    // meanwhile (a 1 ms timer; the fault held it for 16 s and more).
    void oversizedReplyIsAnInvalidResponse_data() {
        QTest::addColumn<qint64>("bodyBytes");
        QTest::addColumn<bool>("declareLength");
        QTest::addColumn<bool>("accepted");
        const qint64 limit = HttpRequest::kJsonReplyLimit;
        QTest::newRow("at the limit") << limit << false << true;
        QTest::newRow("one byte over") << limit + 1 << false << false;
        // With a declared length, the excess is known from the headers; without one, it shows only
        // while the bytes arrive. Both ways must end in the same error.
        QTest::newRow("100 MB, declared") << qint64(100) * 1024 * 1024 << true << false;
        QTest::newRow("100 MB, undeclared") << qint64(100) * 1024 * 1024 << false << false;
    }
    void oversizedReplyIsAnInvalidResponse() {
        QFETCH(qint64, bodyBytes);
        QFETCH(bool, declareLength);
        QFETCH(bool, accepted);
        NetRig rig;
        rig.service.enqueue("POST", "/api/transcribe", ScriptedReply::generated(bodyBytes, declareLength));
        // The longest stretch without a tick, from the start to the result.
        QElapsedTimer sinceTick;
        qint64 longestGapMs = 0;
        QTimer ticker;
        ticker.setInterval(1);
        // The ticks need the main thread's event loop, so a blocked thread shows up as a long gap
        // between two of them. Each tick keeps the longest gap and starts the next measurement.
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
            longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
            sinceTick.start();
        });
        sinceTick.start();
        ticker.start();
        const auto result = rig.transcribe(simpleRequest(), 20000);
        // Counts the stretch after the last tick too; a block that lasted right up to the result
        // would otherwise go unmeasured.
        longestGapMs = std::max(longestGapMs, sinceTick.elapsed());
        ticker.stop();
        if (accepted) {
            QVERIFY(result.response);
            QCOMPARE(result.response->message.size(), bodyBytes - 29);  // all but {"success":true,"message":""}
        } else {
            QVERIFY(!result.response);
            QVERIFY(result.error);
            QCOMPARE(result.error->kind(), TranscriptionError::Kind::invalidResponse);
        }
        // The service may note the end of its reply after the client has its result, so this waits
        // for the entry to appear.
        QTRY_COMPARE_WITH_TIMEOUT(rig.service.streamedReplies().size(), 1, 10000);
        // Asked only of bodies more than ten times the limit. With a single byte too many, the
        // service may have sent everything before the client closes the connection.
        if (bodyBytes > 10 * HttpRequest::kJsonReplyLimit) {
            QVERIFY(rig.service.streamedReplies().constFirst().closedEarly);
            QVERIFY(!rig.service.streamedReplies().constFirst().complete);
        }
        QVERIFY2(longestGapMs < 2000, qPrintable(QString::number(longestGapMs)));
    }

    // The reply is read on the session's worker; the main thread only applies the corrections.
    void replyIsParsedOffTheMainThread() {
        NetRig rig;
        QThread* parsedOn = nullptr;
        // Replaces the log sink with one that notes which thread writes the line about the API
        // response, and still passes each line on to the rig's log. This works because a sink is
        // called on the thread that logs.
        Log::setSink([&rig, &parsedOn](const QString& line) {
            if (line.startsWith(QStringLiteral("📡 API Response: <"))) parsedOn = QThread::currentThread();
            rig.logs.append(line);
        });
        const auto result = rig.transcribe(simpleRequest());
        QVERIFY(result.response);
        QCOMPARE(result.response->message, QStringLiteral("Stand-in transcription"));
        // Makes sure the expected line was seen at all; a null pointer would also differ from the
        // current thread and let the next check pass for nothing.
        QVERIFY(parsedOn);
        QVERIFY(parsedOn != QThread::currentThread());
    }
};

WT_TEST(TestTranscriptionService)
#include "TestTranscriptionService.moc"
