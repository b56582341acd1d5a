// Writes the settings store in a loop until killed, for the durability test:
// each round sets a large value, a counter and a label to the round's number,
// synchronizes, and only then prints "ack <n>". It resumes from the stored counter.
#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: wt_defaults_writer <folder>\n");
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
