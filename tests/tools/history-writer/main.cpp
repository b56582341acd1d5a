// Adds dictations to the history in a loop until killed, for the history's
// durability test: record n is added pending, completed, saved and synchronized,
// and only then "ack <n>" is printed. It resumes after the highest stored record.
//
// With --script it makes the dictations its standard input names, one line each
// ("add <uid>"), and prints "saved <uid>" or "failed <uid>" once its saves are
// done; it quits as the program does at the end of its input.
#include "app/NotificationCenter.h"
#include "history/TranscriptionHistoryManager.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/linux/SystemClock.h"

#include <QCoreApplication>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {
int script(const char* folder) {
    static std::atomic<bool> failed = false;  // the workers log too
    Log::setSink([](const QString& line) {
        if (line.startsWith(QStringLiteral("❌"))) failed = true;
        std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    Defaults defaults(QString::fromLocal8Bit(folder));
    SystemClock clock;
    NotificationCenter notifications;
    TranscriptionHistoryManager history(defaults, clock, notifications);
    history.flushPendingSaves();  // the load
    std::printf("loaded %lld\n", static_cast<long long>(history.items().size()));
    std::fflush(stdout);
    for (std::string line; std::getline(std::cin, line);) {
        if (line.rfind("add ", 0) != 0) continue;
        const QString uid = QString::fromStdString(line.substr(4));
        failed = false;
        history.addPendingItem(uid, TranscriptionMode::transcription, QString(), 1.5);
        history.updateItemStatus(uid, HistoryItemStatus::completed, {.text = QStringLiteral("words of ") + uid});
        history.flushPendingSaves();
        QCoreApplication::processEvents();
        std::printf("%s %s\n", failed ? "failed" : "saved", qPrintable(uid));
        std::fflush(stdout);
    }
    QCoreApplication::sendPostedEvents();
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--script") == 0) return script(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: wt_history_writer [--script] <settings folder>\n");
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
