#include "platform/linux/MallocPolicy.h"
#include "support/TestRegistry.h"

#include <QFile>
#include <QTest>
#include <cstdlib>
#include <cstring>

namespace {
long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}
}  // namespace

class TestMallocPolicy : public QObject {
    Q_OBJECT
private slots:
    void aFreedLargeBlockLeavesNothingResident() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("a sanitizer's allocator stands in for the C library's");
#endif
        MallocPolicy::returnLargeBlocks();
        // The size of a history encoding at some thousand records. The first block of a size is
        // mapped on its own under any policy; by default its release raises the threshold, and the
        // next ones would come from the heap and stay resident once freed.
        constexpr std::size_t kBlock = 16u << 20;
        for (int round = 0; round < 3; ++round) {
            const long before = residentKb();
            QVERIFY(before > 0);
            char* block = static_cast<char*>(std::malloc(kBlock));
            QVERIFY(block);
            std::memset(block, round + 1, kBlock);
            asm volatile("" : : "r"(block) : "memory");  // the block is used: not optimised away
            QVERIFY(residentKb() - before > 12 * 1024);
            std::free(block);
            const long left = residentKb() - before;
            QVERIFY2(left < 2 * 1024, qPrintable(QStringLiteral("round %1: %2 KB still resident after the free")
                                                     .arg(round)
                                                     .arg(left)));
        }
    }
};

WT_TEST(TestMallocPolicy)
#include "TestMallocPolicy.moc"
