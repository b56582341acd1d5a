// The timing log on disk: what the user dictated into and when, so owner-only.
#include "diagnostics/TimingLogService.h"
#include "support/EventDrain.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>
#include <sys/stat.h>

namespace {
QString modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return QStringLiteral("missing");
    return QString::number(info.st_mode & 07777, 8);
}
}  // namespace

class TestTimingLogFile : public QObject {
    Q_OBJECT
private slots:
    // Under the usual umask, a new log and its folder are owner-only, and a log an
    // earlier version left readable by everyone is narrowed at the next line.
    void theLogIsOwnerOnly() {
        const mode_t previous = ::umask(022);
        testing_support::ScopeExit restore([previous] { ::umask(previous); });
        TestEnvironment env;
        const QString folder = env.dir.filePath("config/Wispertail");
        const QString path = folder + "/timing_log.txt";
        {
            TimingLogService log(env.clock, path);
            log.log("first", "TEST");
            log.flush();
        }
        QCOMPARE(modeOf(folder), QString("700"));
        QCOMPARE(modeOf(path), QString("600"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        TimingLogService log(env.clock, path);
        log.log("second", "TEST");
        log.flush();
        QCOMPARE(modeOf(path), QString("600"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].endsWith("[TEST] first"));
        QVERIFY(lines[1].endsWith("[TEST] second"));
    }
};

WT_TEST(TestTimingLogFile)
#include "TestTimingLogFile.moc"
