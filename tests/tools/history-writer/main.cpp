// Adds dictations to the history in a loop until killed, for the history's
// durability test: record n is added pending, completed, saved and synchronized,
// and only then "ack <n>" is printed. It resumes after the highest stored record.
#include "app/NotificationCenter.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/Defaults.h"
#include "platform/linux/SystemClock.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: wt_history_writer <settings folder>\n");
        return 2;
    }
    Defaults defaults(QString::fromLocal8Bit(argv[1]));
    SystemClock clock;
    NotificationCenter notifications;
    TranscriptionHistoryManager history(defaults, clock, notifications);
    history.flushPendingSaves();  // the load
    qint64 last = 0;
    for (const TranscriptionHistoryItem& item : history.items())
        last = std::max(last, item.uid.mid(1).toLongLong());
    for (qint64 n = last + 1;; ++n) {
        const QString uid = QStringLiteral("R%1").arg(n);
        history.addPendingItem(uid, TranscriptionMode::transcription, QString(), 1.5,
                               QList<WordTiming>{{QStringLiteral("word"), 0.25, 0.5}});
        history.updateItemStatus(uid, HistoryItemStatus::completed,
                                 {.text = QStringLiteral("dictation number %1, with a few words").arg(n)});
        history.flushPendingSaves();
        if (!defaults.synchronize()) {
            std::fprintf(stderr, "synchronize failed: %s\n", qPrintable(defaults.lastError()));
            return 1;
        }
        std::printf("ack %lld\n", static_cast<long long>(n));
        std::fflush(stdout);
        QCoreApplication::processEvents();
    }
}
