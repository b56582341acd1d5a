// Uses a correction store in a loop until killed, for the durability test: each
// round applies the stored rules to a text in which the rule "teh" matches once,
// and only after that call has committed its counter prints "ack <usage count>".
//
// With --hold it is the other program that keeps the store busy: it takes the
// file's exclusive lock, prints "held", and lets go when its standard input ends.
#include "dictionary/CorrectionManager.h"
#include "platform/Log.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace {
int hold(const char* path) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path, &db) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot hold %s: %s\n", path, db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold") == 0) return hold(argv[2]);
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: wt_correction_store_user [--hold] <store file>\n");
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
        corrections.waitForSaves();
        if (failed) return 1;
        qint64 count = -1;
        for (const CorrectionRule& r : corrections.cachedRules())
            if (r.wrong == QStringLiteral("teh")) count = r.usageCount;
        std::printf("ack %lld\n", static_cast<long long>(count));
        std::fflush(stdout);
    }
}
