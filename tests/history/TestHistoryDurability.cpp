// The history survives being killed at any instant: whatever was acknowledged as
// saved is there at the next start, and every stored record reads whole.
#include "HistoryRig.h"

#include "app/NotificationCenter.h"
#include "history/HistoryStore.h"
#include "history/TranscriptionHistoryManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <unistd.h>

class TestHistoryDurability : public QObject {
    Q_OBJECT
private slots:
    void aKilledWriterLosesNoAcknowledgedRecord() {
        const QString writer = QCoreApplication::applicationDirPath() + "/wt_history_writer";
        QVERIFY2(QFileInfo(writer).isExecutable(), qPrintable(writer));
        QTemporaryDir dir;
        qint64 lastAck = 0;
        QSet<qsizetype> interrupted;
        for (int round = 0; round < 100; ++round) {
            QProcess process;
            process.start(writer, {dir.path()});
            QVERIFY(process.waitForStarted(10000));
            QByteArray out;
            while (!out.contains("ack ")) {
                QVERIFY2(process.waitForReadyRead(10000), process.readAllStandardError().constData());
                out += process.readAllStandardOutput();
            }
            // A random moment after the first acknowledgement of this round.
            ::usleep(QRandomGenerator::global()->bounded(30000));
            ::kill(pid_t(process.processId()), SIGKILL);
            QVERIFY(process.waitForFinished(10000));
            out += process.readAllStandardOutput();
            for (const QByteArray& line : out.split('\n'))
                if (line.startsWith("ack ")) lastAck = std::max(lastAck, line.mid(4).toLongLong());

            Defaults defaults(dir.path());
            QVERIFY2(defaults.lastError().isEmpty(), qPrintable(defaults.lastError()));
            QString error;
            const std::optional<QJsonArray> stored =
                HistoryStore::readRecords(TranscriptionHistoryManager::storePath(defaults), &error);
            QVERIFY2(stored, qPrintable(error));
            QVERIFY(!defaults.containsStored(TranscriptionHistoryManager::kUnreadableKey));
            // R<k> ... R1, newest first, with nothing missing: k is the last acknowledged
            // record or the one after it, saved before its acknowledgement was printed.
            const qsizetype k = stored->size();
            QVERIFY2(k == lastAck || k == lastAck + 1, qPrintable(QString("%1 stored, %2 acknowledged").arg(k).arg(lastAck)));
            for (qsizetype i = 0; i < k; ++i) {
                const qsizetype n = k - i;
                const std::optional<TranscriptionHistoryItem> decoded = TranscriptionHistoryItem::decode(stored->at(i));
                QVERIFY(decoded);
                const TranscriptionHistoryItem& item = *decoded;
                QCOMPARE(item.uid, QString("R%1").arg(n));
                // The record not yet acknowledged may have been caught between its two
                // saves: pending, and failed from the next start on.
                if (n == lastAck + 1 && item.status == HistoryItemStatus::pending) interrupted.insert(n);
                if (interrupted.contains(n)) {
                    QVERIFY(item.status != HistoryItemStatus::completed);
                    continue;
                }
                QCOMPARE(item.status, HistoryItemStatus::completed);
                QCOMPARE(item.text, QString("dictation number %1, with a few words").arg(n));
                QCOMPARE(item.wordTimings, std::optional<QList<WordTiming>>(QList<WordTiming>{{"word", 0.25, 0.5}}));
            }
            lastAck = k;
        }
    }

    // Killed while it moves a list kept in the settings by an older version, at any
    // moment: the next start has every record of it once, and those added after.
    void aKilledMoveLosesAndDoublesNothing() {
        const QString writer = QCoreApplication::applicationDirPath() + "/wt_history_writer";
        constexpr int kStored = 3000;
        QJsonArray older;
        for (int n = kStored; n >= 1; --n)
            older.append(QJsonObject{{"uid", QString("R%1").arg(n)}, {"text", QString("older dictation %1").arg(n)},
                                     {"date", 1000 + n}, {"duration", 2}, {"model", "m"}, {"language", "English"},
                                     {"mode", "Transcription"}});
        for (int round = 0; round < 10; ++round) {
            QTemporaryDir dir;
            {
                Defaults seed(dir.path());
                seed.set(TranscriptionHistoryManager::kHistoryKey, QJsonDocument(older).toJson(QJsonDocument::Compact));
                QVERIFY(seed.synchronize());
            }
            QProcess process;
            process.start(writer, {dir.path()});
            QVERIFY(process.waitForStarted(10000));
            ::usleep(QRandomGenerator::global()->bounded(400000));
            ::kill(pid_t(process.processId()), SIGKILL);
            QVERIFY(process.waitForFinished(10000));

            Defaults defaults(dir.path());
            ManualClock clock;
            NotificationCenter notifications;
            TranscriptionHistoryManager history(defaults, clock, notifications);
            history.flushPendingSaves();
            QTRY_VERIFY_WITH_TIMEOUT(!history.isReadingStore(), 30000);
            const QList<TranscriptionHistoryItem> all = HistoryRig::everyRecord(history);
            const qsizetype k = all.size();
            QCOMPARE(history.totalCount(), k);
            QVERIFY2(k >= kStored, qPrintable(QString("%1 records after round %2").arg(k).arg(round)));
            for (qsizetype i = 0; i < k; ++i) QCOMPARE(all.at(i).uid, QString("R%1").arg(k - i));
            QCOMPARE(all.last().text, QString("older dictation 1"));
        }
    }
};

WT_TEST(TestHistoryDurability)
#include "TestHistoryDurability.moc"
