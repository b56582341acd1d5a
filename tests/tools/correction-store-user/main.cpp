// Uses a correction store in a loop until killed, for the durability test: each
// round applies the stored rules to a text in which the rule "teh" matches once,
// and only after that call has committed its counter prints "ack <usage count>".
#include "dictionary/CorrectionManager.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: wt_correction_store_user <store file>\n");
        return 2;
    }
    bool failed = false;
    Log::setSink([&failed](const QString& line) {
        if (line.startsWith(QStringLiteral("❌"))) {
            std::fprintf(stderr, "%s\n", qPrintable(line));
            failed = true;
        }
    });
    CorrectionManager corrections(QString::fromLocal8Bit(argv[1]));
    if (failed || !corrections.hasStore()) return 1;
    for (;;) {
        if (corrections.applyCorrections(QStringLiteral("teh cat")) != QStringLiteral("the cat") || failed) return 1;
        qint64 count = -1;
        for (const CorrectionRule& r : corrections.cachedRules())
            if (r.wrong == QStringLiteral("teh")) count = r.usageCount;
        std::printf("ack %lld\n", static_cast<long long>(count));
        std::fflush(stdout);
    }
}
