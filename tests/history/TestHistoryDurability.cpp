// The history survives being killed at any instant: whatever was acknowledged as
// saved is there at the next start, and the stored list always reads whole.
#include "app/NotificationCenter.h"
#include "history/TranscriptionHistoryManager.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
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
        bool becameLarge = false;
        for (int round = 0; round < 40; ++round) {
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
            const QByteArray stored = defaults.dataValue(TranscriptionHistoryManager::kHistoryKey).value_or(QByteArray());
            QVERIFY2(defaults.lastError().isEmpty(), qPrintable(defaults.lastError()));
            const auto decoded = TranscriptionHistoryItem::decodeList(stored);
            QVERIFY(decoded);
            QVERIFY(decoded->undecoded.isEmpty());
            QVERIFY(!defaults.containsStored(TranscriptionHistoryManager::kUnreadableKey));
            // R<k> ... R1, newest first, with nothing missing: k is the last acknowledged
            // record or the one after it, saved before its acknowledgement was printed.
            const qsizetype k = decoded->items.size();
            QVERIFY2(k == lastAck || k == lastAck + 1, qPrintable(QString("%1 stored, %2 acknowledged").arg(k).arg(lastAck)));
            for (qsizetype i = 0; i < k; ++i) {
                const TranscriptionHistoryItem& item = decoded->items.at(i);
                QCOMPARE(item.uid, QString("R%1").arg(k - i));
                QCOMPARE(item.status, HistoryItemStatus::completed);
                QCOMPARE(item.text, QString("dictation number %1, with a few words").arg(k - i));
                QCOMPARE(item.wordTimings, std::optional<QList<WordTiming>>(QList<WordTiming>{{"word", 0.25, 0.5}}));
            }
            becameLarge = becameLarge || stored.size() > Defaults::kLargeValueBytes;
            lastAck = k;
        }
        // The rounds reached the size at which the list has a file of its own.
        QVERIFY(becameLarge);
    }
};

WT_TEST(TestHistoryDurability)
#include "TestHistoryDurability.moc"
