// Writes the settings store in a loop until killed, for the durability test:
// each round sets a large value, a counter and a label to the round's number,
// synchronizes, and only then prints "ack <n>". It resumes from the stored counter.
//
// With --probe it opens the store once, as the user it runs as, and prints what it
// found and whether two changes could be written, for the tests of files and
// folders that user cannot read or write.
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>

namespace {
int probe(const char* folder) {
    Defaults defaults(QString::fromLocal8Bit(folder));
    int failures = 0;
    QObject::connect(&defaults, &Defaults::writeFailed, [&failures] { ++failures; });
    const Defaults::LoadTrouble trouble = defaults.loadTrouble();
    const char* kinds[] = {"none", "damaged", "unreadable"};
    std::printf("trouble %s\n", kinds[int(trouble.kind)]);
    std::printf("reason %s\n", qPrintable(trouble.reason));
    std::printf("label %s\n", qPrintable(defaults.stringOr("label", "<none>")));
    defaults.set("label", QStringLiteral("changed"));
    const bool first = defaults.synchronize();
    defaults.set("other", 1);
    const bool second = defaults.synchronize();
    QCoreApplication::sendPostedEvents();  // writeFailed comes queued from the writer
    std::printf("sync %s %s\n", first ? "ok" : "failed", second ? "ok" : "failed");
    std::printf("error %s\n", qPrintable(defaults.lastError()));
    std::printf("failures %d\n", failures);
    std::printf("now %s\n", qPrintable(defaults.stringOr("label", "<none>")));
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--probe") == 0) return probe(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: wt_defaults_writer [--probe] <folder>\n");
        return 2;
    }
    Defaults defaults(QString::fromLocal8Bit(argv[1]));
    for (qint64 n = defaults.intOr("counter", 0) + 1;; ++n) {
        QVariantList history;
        for (int k = 0; k < 600; ++k) history << QStringLiteral("entry %1 of write %2").arg(k).arg(n);
        defaults.set("history", history);
        defaults.set("counter", n);
        defaults.set("label", QStringLiteral("write %1").arg(n));
        if (!defaults.synchronize()) {
            std::fprintf(stderr, "synchronize failed: %s\n", qPrintable(defaults.lastError()));
            return 1;
        }
        std::printf("ack %lld\n", static_cast<long long>(n));
        std::fflush(stdout);
        QCoreApplication::processEvents();  // the queued writes find nothing left to do
    }
}
