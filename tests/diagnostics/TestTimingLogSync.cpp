/*
 * Runs the timing log's upload against a local HTTP service and checks what is sent, when it goes
 * out and what is logged about it. SyncRig joins a TimingLogService to a hand-driven clock, an
 * HttpSession and that service. A test scripts a reply, starts an upload through syncLogsToAPI()
 * or the scheduler, waits for the request and then for the closing log line. Both waits are
 * needed, since the request arrives before the client has dealt with the reply. Most checks
 * compare the inflated upload with the log file as it stood beforehand.
 */
#include "LocalService.h"
#include "diagnostics/TimingLogService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "transcription/HttpSession.h"
#include "transcription/ServiceEndpoints.h"

#include <QFile>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <thread>
#include <vector>

using localservice::RecordedRequest;
using localservice::ScriptedReply;

namespace {
// Fixed values let the tests spell out the request body and the file name exactly.
const QString kDeviceId = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QByteArray kBoundary = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
const QString kUpload = QStringLiteral("/api/user");

// Inflates a raw DEFLATE stream by giving it the zlib framing qUncompress wants;
// anything else (a zlib or gzip stream) fails to decode.
QByteArray inflateRaw(const QByteArray& raw, const QByteArray& original) {
    // Adler-32 of the expected text, which closes a zlib stream: a is one plus the sum of the
    // bytes, b is the running sum of a, both modulo 65521. For the single byte 'a' (97) both end
    // at 98, giving 0x00620062.
    quint32 a = 1, b = 0;
    for (const char c : original) {
        a = (a + static_cast<quint8>(c)) % 65521;
        b = (b + a) % 65521;
    }
    QByteArray framed(4, '\0');
    // qUncompress takes the expected size from four big-endian bytes in front of the stream.
    qToBigEndian<quint32>(static_cast<quint32>(original.size()), framed.data());
    // A zlib header without a preset dictionary. The bytes after it must be bare DEFLATE blocks; a
    // second header there would be read as block data.
    framed += QByteArray("\x78\x9c", 2) + raw;
    QByteArray adler(4, '\0');
    qToBigEndian<quint32>((b << 16) | a, adler.data());
    // The checksum was made from original, so a stream that inflates to some other text fails as
    // well, with an empty result. A comparison proves something only when original is not empty.
    return qUncompress(framed + adler);
}

struct SyncRig {
    // How the log file stands when a test begins: none hands the service an empty path, missing
    // deletes the file, empty truncates it, and written adds two entries to it.
    enum class File { none, missing, empty, written };

    // The local service is started before its address is stored, and the address is stored before
    // the TimingLogService is built. The file is put into the requested state last.
    explicit SyncRig(File file = File::written) {
        service.start();
        env.defaults->set(ServiceEndpoints::kBaseUrlKey, service.baseUrl());
        TimingLogService::SyncSetup sync;
        sync.defaults = env.defaults.get();
        // The session and the token are fetched through callbacks that hold this. A token set on
        // the rig after construction is therefore still picked up by a later upload.
        sync.session = [this] { return &session; };
        sync.deviceId = [] { return kDeviceId; };
        sync.token = [this] { return token; };
        sync.boundary = [] { return QString::fromLatin1(kBoundary); };
        const QString path = file == File::none ? QString() : env.dir.filePath("Logs/timing_logs.txt");
        timing = std::make_unique<TimingLogService>(env.clock, path, std::move(sync));
        // Whatever the service has queued for the file must be on disk first; written later, it
        // would refill a file that is meant to be empty or missing.
        timing->flush();
        // The temporary QFile is closed again at the end of the statement, which leaves a file of
        // zero bytes.
        if (file == File::empty) QFile(path).open(QIODevice::WriteOnly | QIODevice::Truncate);
        if (file == File::missing) QFile::remove(path);
        if (file == File::written) {
            timing->log("Key Released - Timing started", "E2E");
            timing->log("Upload finished", "NETWORK");
            timing->flush();
        }
    }
    // The destructor body runs before the members are destroyed, so the permits are there by the
    // time the local service is torn down.
    ~SyncRig() { gate.release(100); }  // never leave the stand-in's thread waiting

    // Gives an empty array both for an empty file and for one that cannot be opened.
    QByteArray fileContents() const {
        QFile f(timing->filePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs what the clock has started: the file read and the hand-back to the main thread.
    void settle() {
        // The order matters: finishing the file work is what posts the hand-back, so draining
        // first could find nothing to run. qFail only records the failure, and the calling test
        // carries on.
        timing->flush();
        if (!testing_support::drainPostedEvents()) QTest::qFail("posted work never settled", __FILE__, __LINE__);
    }
    // Matches the whole message up to the end of the line, leaving out only the time stamp in
    // front of it.
    bool logged(const QString& message) const {
        for (const QString& l : logs.lines())
            if (l.endsWith("] [SYNC] " + message)) return true;
        return false;
    }
    // Counts lines by how their message begins, for messages whose sizes or durations are not
    // known beforehand.
    int syncLines(const QString& start) const {
        int n = 0;
        for (const QString& l : logs.lines())
            if (l.contains("] [SYNC] " + start)) ++n;
        return n;
    }
    int uploads() const { return static_cast<int>(service.requests("POST", kUpload).size()); }
    // The upload's reply waits for the test to open the gate.
    void holdReplies(ScriptedReply reply) {
        // The reply is copied into the handler, as the parameter is gone by the time a request
        // comes in. After five seconds without a permit the reply goes out anyway, so a failed
        // test cannot hang the handler.
        service.setHandler("POST", kUpload, [this, reply](const RecordedRequest&) {
            (void)gate.tryAcquire(1, 5000);
            return reply;
        });
    }
    // Built from the clock's present time in whole seconds, so it has to be taken before a test
    // moves the clock.
    QString expectedFileName() const {
        return "timing_logs_" + kDeviceId + "_" + env.clock.now().toLocalTime().toString("yyyyMMdd_HHmmss") + ".gz";
    }

    // Members are destroyed in reverse order: timing goes first, while the token, the session, the
    // defaults and the clock it was given still exist.
    TestEnvironment env;
    LogCapture logs;
    localservice::LocalService service;
    QSemaphore gate;
    HttpSession session{HttpSession::systemConfiguration()};
    std::optional<Secret> token;
    std::unique_ptr<TimingLogService> timing;
};
}  // namespace

class TestTimingLogSync : public QObject {
    Q_OBJECT
private slots:
    // Goes through two full intervals and checks that each of them brings one upload of the file
    // as it then stands.
    void startAutoSyncUploadsOncePerDay() {
        SyncRig r;
        r.service.enqueue("POST", kUpload, ScriptedReply::json(200, "{}"));
        r.service.enqueue("POST", kUpload, ScriptedReply::json(200, "{}"));
        r.timing->startAutoSync();
        QVERIFY(r.logs.contains("📤 Log sync scheduler started (every 24 hours)"));
        QVERIFY(r.logged("Log sync scheduler started (interval: 24h)"));

        // One millisecond short of the interval. settle() gives an upload started too early the
        // chance to log its "Compressed" line, so the zero below means something.
        r.env.clock.advance(TimingLogService::kSyncIntervalMs - 1);
        r.settle();
        QCOMPARE(r.syncLines("Compressed"), 0);
        QCOMPARE(r.session.pendingRequests(), 0);

        // Taken before the tick because inflateRaw needs the exact text that was sent, and the log
        // may gain lines once the upload runs.
        const QByteArray fileBefore = r.fileContents();
        r.env.clock.advance(1);
        QVERIFY(r.service.waitForRequests("POST", kUpload, 1));
        QTRY_COMPARE(r.syncLines("Sync complete"), 1);
        // Read only after "Sync complete"; the request itself was already recorded when
        // waitForRequests returned.
        const QByteArray firstSent = r.service.requests("POST", kUpload).at(0).part("timing_logs")->data;
        QCOMPARE(inflateRaw(firstSent, fileBefore), fileBefore);

        // A successful upload leaves the file as it was: the next one sends it all again.
        r.timing->flush();
        const QByteArray fileAfterFirst = r.fileContents();
        QVERIFY(fileAfterFirst.startsWith(fileBefore));
        // A whole interval after the first tick, which shows that the schedule repeats without
        // another startAutoSync().
        r.env.clock.advance(TimingLogService::kSyncIntervalMs);
        QVERIFY(r.service.waitForRequests("POST", kUpload, 2));
        QTRY_COMPARE(r.syncLines("Sync complete"), 2);
        const QByteArray secondSent = r.service.requests("POST", kUpload).at(1).part("timing_logs")->data;
        QCOMPARE(inflateRaw(secondSent, fileAfterFirst), fileAfterFirst);
    }

    // On the clock: start at 0 h, start again at 10 h, nothing at 24 h because only 14 h have
    // passed since the second start, and the upload at 34 h.
    void aSecondStartRestartsTheDay() {
        SyncRig r;
        r.service.enqueue("POST", kUpload, ScriptedReply::json(200, "{}"));
        r.timing->startAutoSync();
        r.env.clock.advance(10 * 3600 * 1000);
        r.timing->startAutoSync();
        // One pending timer shows that the second start replaced the first timer; two would mean
        // two uploads a day.
        QCOMPARE(r.env.clock.pendingTimers(), 1);
        QCOMPARE(r.logs.lines().count("📤 Log sync scheduler started (every 24 hours)"), 2);

        r.env.clock.advance(14 * 3600 * 1000);
        r.settle();
        QCOMPARE(r.syncLines("Compressed"), 0);
        QCOMPARE(r.session.pendingRequests(), 0);

        // 14 h and 10 h make up the 24 h counted from the second start.
        r.env.clock.advance(10 * 3600 * 1000);
        QVERIFY(r.service.waitForRequests("POST", kUpload, 1));
        QTRY_COMPARE(r.syncLines("Sync complete"), 1);
        QCOMPARE(r.uploads(), 1);
    }

    // The token column also decides whether the rig gets a token: a row with an empty one leaves
    // r.token unset.
    void theUploadIsTheMultipartFormOfTheWholeFile_data() {
        QTest::addColumn<QString>("token");
        QTest::newRow("with a token it carries the bearer") << "tok-123";
        QTest::newRow("without a token it goes out without Authorization") << "";
    }
    void theUploadIsTheMultipartFormOfTheWholeFile() {
        QFETCH(QString, token);
        SyncRig r;
        if (!token.isEmpty()) r.token = Secret(token);
        r.service.enqueue("POST", kUpload, ScriptedReply::json(200, "{}"));
        // Both the file's text and its expected name are taken before the upload, while neither
        // the log nor the clock has moved on.
        const QByteArray file = r.fileContents();
        const QString fileName = r.expectedFileName();
        r.timing->syncLogsToAPI();
        QVERIFY(r.service.waitForRequests("POST", kUpload, 1));
        QTRY_COMPARE(r.syncLines("Sync complete"), 1);

        const RecordedRequest sent = r.service.requests("POST", kUpload).first();
        QCOMPARE(sent.method, QString("POST"));
        QCOMPARE(sent.query, QString());
        QCOMPARE(sent.header("content-type"), "multipart/form-data; boundary=" + kBoundary);
        // Checks that the header is absent, not just empty, when there is no token.
        QCOMPARE(sent.headers.contains("authorization"), !token.isEmpty());
        if (!token.isEmpty()) QCOMPARE(sent.header("authorization"), "Bearer " + token.toUtf8());

        // The form is written out by hand, so the order of the parts, the line ends and the
        // quoting are all pinned. The device id comes first, then the file.
        const QByteArray head = "--" + kBoundary + "\r\n" +
                                "Content-Disposition: form-data; name=\"device_uuid\"\r\n\r\n" + kDeviceId.toUtf8() +
                                "\r\n" + "--" + kBoundary + "\r\n" +
                                "Content-Disposition: form-data; name=\"timing_logs\"; filename=\"" +
                                fileName.toUtf8() + "\"\r\n" + "Content-Type: application/gzip\r\n\r\n";
        const QByteArray tail = "\r\n--" + kBoundary + "--\r\n";
        QVERIFY(sent.body.startsWith(head));
        QVERIFY(sent.body.endsWith(tail));
        // The payload is whatever lies between head and tail. A further part or a stray byte would
        // end up in it and make the comparison after inflating fail.
        const QByteArray compressed = sent.body.mid(head.size(), sent.body.size() - head.size() - tail.size());
        QVERIFY(!compressed.startsWith("\x1f\x8b"));  // not gzip-framed
        QCOMPARE(inflateRaw(compressed, file), file);

        // The percentage is an integer division that rounds down: 150 bytes out of 400 would be
        // logged as 37%. The written file is never empty, so the divisor is not zero.
        QVERIFY(r.logged(QStringLiteral("Compressed: %1 bytes → %2 bytes (%3%)")
                             .arg(file.size())
                             .arg(compressed.size())
                             .arg(compressed.size() * 100 / file.size())));
        // The token never reaches a log line.
        if (!token.isEmpty())
            for (const QString& l : r.logs.lines()) QVERIFY2(!l.contains(token), qPrintable(l));
    }

    // What the stand-in received inflates as raw DEFLATE to the file as it was; as
    // gzip it does not decode, whatever its label says.
    void theUploadIsRawDeflate() {
        // Uses the local service's own decoder, so the format is checked independently of
        // inflateRaw.
        SyncRig r;
        r.service.enqueue("POST", kUpload, ScriptedReply::json(201, "{}"));
        const QByteArray file = r.fileContents();
        r.timing->syncLogsToAPI();
        QVERIFY(r.service.waitForRequests("POST", kUpload, 1));
        QTRY_COMPARE(r.syncLines("Sync complete"), 1);
        // Copies the part, since the list returned by requests() is gone after this statement.
        const localservice::MultipartPart part = *r.service.requests("POST", kUpload).first().part("timing_logs");
        QCOMPARE(part.contentType, QByteArray("application/gzip"));
        // Only the shape of the date and time is checked here; their values are covered by the
        // multipart test.
        QVERIFY(QString::fromUtf8(part.filename)
                    .contains(QRegularExpression("^timing_logs_" + kDeviceId + "_\\d{8}_\\d{6}\\.gz$")));
        QCOMPARE(part.inflated, std::optional<QByteArray>(file));
        // Guards the comparison above against passing on a trivial file: the log has to open with
        // its session banner.
        QVERIFY(file.startsWith(QByteArray(40, '=') + "\nTIMING LOG SESSION STARTED\n"));
        // An empty optional means that decoding failed.
        QCOMPARE(localservice::inflate(part.data, localservice::Deflated::gzip), std::optional<QByteArray>());
    }

    // Lines logged from eight threads while an upload reads the file: each lands
    // once and whole, and the upload carries whole lines only.
    void linesFromManyThreadsStayWholeDuringAnUpload() {
        SyncRig r;
        r.service.enqueue("POST", kUpload, ScriptedReply::json(200, "{}"));
        constexpr int kThreads = 8;
        constexpr int kLines = 200;
        {
            // The threads are joined when this scope closes, so all the log() calls have returned
            // before the waits begin.
            std::vector<std::jthread> writers;
            for (int t = 0; t < kThreads; ++t)
                writers.emplace_back([&r, t] {
                    for (int n = 0; n < kLines; ++n)
                        r.timing->log(QStringLiteral("writer %1 line %2 ").arg(t).arg(n) + QString(40, QLatin1Char('x')),
                                      "TEST");
                });
            // Called while the writers may still be running, so the upload can read the file
            // between any two of their lines.
            r.timing->syncLogsToAPI();
        }
        QVERIFY(r.service.waitForRequests("POST", kUpload, 1));
        QTRY_COMPARE(r.syncLines("Sync complete"), 1);
        r.timing->flush();

        // Anchored at both ends with a fixed run of 40 x's, so a line that is cut short or has
        // another mixed into it does not match.
        const QRegularExpression whole("^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\[TEST\\] "
                                       "writer (\\d) line (\\d+) x{40}$");
        // Both counts are needed. With one line lost and another doubled, entries would still be
        // 1600 while seen would hold only 1599.
        QSet<QString> seen;
        int entries = 0;
        for (const QByteArray& line : r.fileContents().split('\n')) {
            // Skips the session banner and the service's own lines.
            if (!line.contains("[TEST]")) continue;
            const QRegularExpressionMatch m = whole.match(QString::fromUtf8(line));
            QVERIFY2(m.hasMatch(), line.constData());
            seen.insert(m.captured(1) + "/" + m.captured(2));
            ++entries;
        }
        QCOMPARE(entries, kThreads * kLines);
        QCOMPARE(seen.size(), kThreads * kLines);
        // The upload must end on a line break and be a prefix of the final file, so it is a
        // snapshot taken between two lines.
        const std::optional<QByteArray> sent = r.service.requests("POST", kUpload).first().part("timing_logs")->inflated;
        QVERIFY(sent);
        QVERIFY(sent->endsWith('\n'));
        QVERIFY(r.fileContents().startsWith(*sent));
    }

    // Reading and compressing a large log happens off the main thread: a 10 ms
    // timer there keeps its pace through the upload.
    void theMainLoopKeepsTimeThroughALargeUpload() {
        SyncRig r;
        r.service.enqueue("POST", kUpload, ScriptedReply::json(200, "{}"));
        // Text that barely compresses, so the work is real.
        QRandomGenerator random(7);
        // 5,000 random bytes become 10,000 hex digits, so 95 lines give 950,000 characters. The
        // fixed seed makes the text the same in every run.
        for (int i = 0; i < 95; ++i) {
            QByteArray noise(5'000, Qt::Uninitialized);
            for (char& c : noise) c = static_cast<char>(random.bounded(256));
            r.timing->log(QString::fromLatin1(noise.toHex()), "TEST");
        }
        r.timing->flush();
        const QByteArray file = r.fileContents();
        // Strictly more than the digits alone, because each line has a prefix too; a smaller file
        // would mean that lines went missing.
        QVERIFY(file.size() > 950'000);

        QTimer timer;
        // The default coarse timer may drift by a few percent, which would blur the gaps being
        // measured.
        timer.setTimerType(Qt::PreciseTimer);
        QElapsedTimer sinceTick;
        qint64 largestGap = 0;
        // restart() returns the time since the last tick and begins the next measurement in one
        // step.
        connect(&timer, &QTimer::timeout, [&] { largestGap = std::max(largestGap, sinceTick.restart()); });
        sinceTick.start();
        timer.start(10);
        r.timing->syncLogsToAPI();
        QVERIFY(r.service.waitForRequests("POST", kUpload, 1));
        QTRY_COMPARE(r.syncLines("Sync complete"), 1);
        // Counts the stretch after the last tick as well; otherwise a stall lasting until the end
        // would go unnoticed.
        largestGap = std::max(largestGap, sinceTick.elapsed());
        qInfo("largest gap %lld ms", largestGap);
        QVERIFY2(largestGap < 250, qPrintable(QString::number(largestGap) + " ms"));
        QCOMPARE(r.service.requests("POST", kUpload).first().part("timing_logs")->inflated, std::optional<QByteArray>(file));
    }

    void theOutcomeIsLogged_data() {
        QTest::addColumn<int>("status");  // 0: the connection drops
        QTest::addColumn<bool>("success");
        QTest::newRow("200 is a success") << 200 << true;
        QTest::newRow("201 is a success") << 201 << true;
        QTest::newRow("204 is a failure") << 204 << false;
        QTest::newRow("500 is a failure") << 500 << false;
        QTest::newRow("a dropped connection is a transport failure") << 0 << false;
    }
    void theOutcomeIsLogged() {
        QFETCH(int, status);
        QFETCH(bool, success);
        SyncRig r;
        // The reply is held back so that the clock can be moved while the request is under way.
        r.holdReplies(status == 0 ? ScriptedReply::dropped() : ScriptedReply::json(status, "{}"));
        const QString fileName = r.expectedFileName();
        r.timing->syncLogsToAPI();
        QVERIFY(r.service.waitForRequests("POST", kUpload, 1));
        // The request has arrived, so its start time is already taken. Advancing before the
        // release makes the logged duration exactly 250 ms; the other way round the reply could be
        // handled at 0 ms.
        r.env.clock.advance(250);
        r.gate.release();
        // Adds both outcomes, so the wait also ends on the wrong one and the checks below can
        // report it.
        QTRY_COMPARE(r.syncLines("Sync complete") + r.syncLines("Sync failed"), 1);

        // The compressed size, since that is what the success line names.
        const int size = static_cast<int>(r.service.requests("POST", kUpload).first().part("timing_logs")->data.size());
        const QString joined = r.logs.lines().join('\n');
        if (success) {
            QVERIFY2(r.logged(QStringLiteral("Sync complete: %1 bytes → %2 in 250ms").arg(size).arg(fileName)),
                     qPrintable(joined));
            QVERIFY2(r.logs.contains(QStringLiteral("✅ Logs synced to API (%1 in 250ms)").arg(fileName)),
                     qPrintable(joined));
        } else if (status > 0) {
            QVERIFY2(r.logged(QStringLiteral("Sync failed: HTTP %1").arg(status)), qPrintable(joined));
            QVERIFY2(r.logs.contains(QStringLiteral("⚠️ Log sync failed: HTTP %1").arg(status)), qPrintable(joined));
        } else {
            QVERIFY2(r.logs.anyStartsWith("❌ Log sync failed: "), qPrintable(joined));
            // The wording of a transport failure comes from the network layer, so it is taken from
            // one line and then required in the other.
            const QString printed = r.logs.lines().filter("❌ Log sync failed: ").first();
            const QString description = printed.mid(QString("❌ Log sync failed: ").size());
            QVERIFY(!description.isEmpty());
            QVERIFY(r.logged("Sync failed: " + description));
        }
    }

    void nothingIsSentWithoutDataOrAddress_data() {
        // The enum travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("file");
        QTest::addColumn<QString>("baseUrl");  // empty: the stand-in
        QTest::addColumn<QString>("line");
        const QString skipped = QStringLiteral("Sync skipped: No log data to compress");
        QTest::newRow("a log without a file") << int(SyncRig::File::none) << "" << skipped;
        QTest::newRow("a file not written yet") << int(SyncRig::File::missing) << "" << skipped;
        QTest::newRow("an empty file") << int(SyncRig::File::empty) << "" << skipped;
        QTest::newRow("plain http to another machine")
            << int(SyncRig::File::written) << "http://example.com" << "Sync failed: Invalid API URL";
        QTest::newRow("no usable address") << int(SyncRig::File::written) << "not a url"
                                           << "Sync failed: Invalid API URL";
    }
    void nothingIsSentWithoutDataOrAddress() {
        QFETCH(int, file);
        QFETCH(QString, baseUrl);
        QFETCH(QString, line);
        SyncRig r(static_cast<SyncRig::File>(file));
        // Replaces the address after the TimingLogService was built, so this passes only if the
        // address is looked up at the time of the sync.
        if (!baseUrl.isEmpty()) r.env.defaults->set(ServiceEndpoints::kBaseUrlKey, baseUrl);
        r.timing->syncLogsToAPI();
        // Lets the whole attempt run its course before the zero counts are read.
        r.settle();
        QVERIFY2(r.logged(line), qPrintable(r.logs.lines().join('\n')));
        QCOMPARE(r.session.pendingRequests(), 0);
        QCOMPARE(r.uploads(), 0);
    }
};

WT_TEST(TestTimingLogSync)
#include "TestTimingLogSync.moc"
